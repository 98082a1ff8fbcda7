/*
 * Turns a CAMT.053 file into a BankStatement by parsing it with libxml2 and walking the tree.
 * read_camt053 checks size, document type, root, namespace and version before it reads entries, so
 * the helpers can compare bare element names. child, path and text accept a null node and answer
 * with null or an empty string, which lets optional elements be looked up without a check at each
 * step. read_entry throws when an amount or direction is unreadable, which rejects the whole file.
 * The result holds copies and no pointers into the parsed document.
 */
#include "bank/camt.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/utf8.h"

namespace {

constexpr std::string_view NAMESPACE_PREFIX = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.";

const char *const NOT_A_STATEMENT =
    "Die Datei ist kein Kontoauszug im Format CAMT.053 (ISO 20022, Version 001.02 oder 001.08).";

// Lets unique_ptr release the document, and with it the nodes it owns, also when an exception
// leaves read_camt053.
struct DocumentFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool is(const xmlNode *node, const char *name) {
  return node && node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(name));
}

// The first child element named `name`; names are compared within the statement's namespace,
// which the root's check established.
const xmlNode *child(const xmlNode *node, const char *name) {
  if (!node)
    return nullptr;
  for (const xmlNode *c = node->children; c; c = c->next)
    if (is(c, name))
      return c;
  return nullptr;
}

std::vector<const xmlNode *> children(const xmlNode *node, const char *name) {
  std::vector<const xmlNode *> found;
  if (node)
    for (const xmlNode *c = node->children; c; c = c->next)
      if (is(c, name))
        found.push_back(c);
  return found;
}

// Descends one level per name; a missing level gives null, which the remaining steps pass through.
const xmlNode *path(const xmlNode *node, std::initializer_list<const char *> names) {
  for (const char *name : names)
    node = child(node, name);
  return node;
}

std::string text(const xmlNode *node) {
  if (!node)
    return {};
  // xmlNodeGetContent allocates a new string, which is copied here and released with xmlFree.
  xmlChar *content = xmlNodeGetContent(node);
  std::string result = content ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  const auto first = result.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  result = result.substr(first, result.find_last_not_of(" \t\r\n") - first + 1);
  // Line breaks inside a remittance line are no part of it.
  for (char &c : result)
    if (c == '\n' || c == '\r' || c == '\t')
      c = ' ';
  return result;
}

void append(std::string &to, const std::string &part) {
  if (part.empty())
    return;
  if (!to.empty())
    to += ' ';
  to += part;
}

// "119.00", as ISO 20022 writes amounts: a point and up to five decimals, of which only zeros
// may stand beyond the cent.
std::optional<Cents> statement_amount(const std::string &amount) {
  // "119.5" becomes whole "119" and fraction "5", padded to "50", hence 11950. "119.00000" loses
  // zeros down to "00" and gives 11900, while "119.005" keeps three decimals and is refused. A
  // sign fails the digit check.
  const auto point = amount.find('.');
  std::string whole = amount.substr(0, point), fraction;
  if (point != std::string::npos)
    fraction = amount.substr(point + 1);
  while (fraction.size() > 2 && fraction.back() == '0')
    fraction.pop_back();
  // Fifteen digits, multiplied by 100, still fit a 64-bit integer, so neither stoll nor the
  // product can overflow.
  if (whole.empty() || whole.size() > 15 || fraction.size() > 2)
    return std::nullopt;
  for (const std::string *part : {&whole, &fraction})
    for (const char c : *part)
      if (c < '0' || c > '9')
        return std::nullopt;
  fraction.resize(2, '0');
  return std::stoll(whole) * 100 + std::stoll(fraction);
}

std::string day_of(const xmlNode *choice) {
  // A date and time such as "2027-03-05T10:15:00" is cut to its first ten characters,
  // "2027-03-05", the same form as a plain date.
  if (const xmlNode *day = child(choice, "Dt"))
    return text(day).substr(0, 10);
  if (const xmlNode *moment = child(choice, "DtTm"))
    return text(moment).substr(0, 10);
  return {};
}

std::string party_name(const xmlNode *party) {
  // 001.08 wraps the party in Pty; 001.02 names it directly.
  if (const xmlNode *inner = child(party, "Pty"))
    party = inner;
  return text(child(party, "Nm"));
}

std::string reference_of(const xmlNode *entry, const std::vector<const xmlNode *> &transactions) {
  if (std::string ref = text(child(entry, "AcctSvcrRef")); !ref.empty())
    return ref;
  // The outer loop runs over the kinds of reference, so an AcctSvcrRef of a later transaction wins
  // over a TxId of the first. NOTPROVIDED is the usual filler for a missing reference and would
  // give unrelated entries the same id.
  for (const char *name : {"AcctSvcrRef", "TxId", "EndToEndId"})
    for (const xmlNode *tx : transactions)
      if (std::string ref = text(path(tx, {"Refs", name})); !ref.empty() && ref != "NOTPROVIDED")
        return ref;
  return text(child(entry, "NtryRef"));
}

BankEntry read_entry(const xmlNode *entry, const std::string &statement_id, std::size_t place,
                     const std::string &statement_day) {
  BankEntry e;
  const xmlNode *amount = child(entry, "Amt");
  const std::optional<Cents> cents = statement_amount(text(amount));
  const std::string direction = text(child(entry, "CdtDbtInd"));
  if (!cents || (direction != "CRDT" && direction != "DBIT"))
    throw std::invalid_argument(fmt::format(
        "Die Buchung {} im Kontoauszug {} hat keinen lesbaren Betrag oder keine Richtung.", place,
        scrub_utf8(statement_id)));
  e.amount = *cents;
  e.credit = direction == "CRDT";
  // `amount` is not null here: a missing Amt gives an empty text, which statement_amount refuses
  // above.
  if (xmlChar *currency = xmlGetProp(amount, reinterpret_cast<const xmlChar *>("Ccy"))) {
    e.currency = reinterpret_cast<const char *>(currency);
    xmlFree(currency);
  }
  e.date = day_of(child(entry, "BookgDt"));
  if (e.date.empty())
    e.date = day_of(child(entry, "ValDt"));
  if (e.date.empty())
    e.date = statement_day;

  std::vector<const xmlNode *> transactions;
  for (const xmlNode *details : children(entry, "NtryDtls"))
    for (const xmlNode *tx : children(details, "TxDtls"))
      transactions.push_back(tx);
  e.id = reference_of(entry, transactions);
  // `place` counts from 1 within the statement, so the fifth entry of statement "A7" gets "A7/5"
  // when it has no reference. Reading the same file again gives the same id, by which a booked
  // entry is recognised.
  if (e.id.empty())
    e.id = fmt::format("{}/{}", statement_id, place);
  for (const xmlNode *tx : transactions) {
    const xmlNode *parties = child(tx, "RltdPties");
    // The other side of a credit is the debtor, that of a debit the creditor. The first name found
    // across the transactions is kept; the ultimate party is asked only when the direct one has no
    // name.
    if (e.name.empty())
      e.name = party_name(child(parties, e.credit ? "Dbtr" : "Cdtr"));
    if (e.name.empty())
      e.name = party_name(child(parties, e.credit ? "UltmtDbtr" : "UltmtCdtr"));
    const xmlNode *remittance = child(tx, "RmtInf");
    for (const xmlNode *line : children(remittance, "Ustrd"))
      append(e.text, text(line));
    for (const xmlNode *structured : children(remittance, "Strd"))
      append(e.text, text(path(structured, {"CdtrRefInf", "Ref"})));
  }
  if (e.text.empty())
    e.text = text(child(entry, "AddtlNtryInf"));
  e.id = scrub_utf8(e.id);
  e.name = scrub_utf8(e.name);
  e.text = scrub_utf8(e.text);
  return e;
}

} // namespace

BankStatement read_camt053(std::string_view xml) {
  if (xml.size() > MAX_STATEMENT_BYTES)
    throw std::invalid_argument(
        fmt::format("Der Kontoauszug ist zu groß (höchstens {} MB).", MAX_STATEMENT_BYTES >> 20));
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  // No network, no external entities or DTDs, no messages on the program's output.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // The size check above keeps the cast to int in range.
  const std::unique_ptr<xmlDoc, DocumentFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "statement.xml", nullptr, options));
  if (!doc)
    throw std::invalid_argument(std::string(NOT_A_STATEMENT) + " Sie ist kein lesbares XML.");
  // A statement has no document type declaration; one could only define entities, whose
  // expansion while reading the text could grow without bound.
  if (doc->intSubset || doc->extSubset)
    throw std::invalid_argument(NOT_A_STATEMENT);
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  if (!is(root, "Document") || !root->ns || !root->ns->href)
    throw std::invalid_argument(NOT_A_STATEMENT);
  const std::string_view ns(reinterpret_cast<const char *>(root->ns->href));
  if (!ns.starts_with(NAMESPACE_PREFIX))
    throw std::invalid_argument(NOT_A_STATEMENT);
  BankStatement statement;
  // The prefix ends in "001.", so a namespace ending in "001.08" leaves "08", and putting "001."
  // back gives "001.08".
  statement.version = "001." + std::string(ns.substr(NAMESPACE_PREFIX.size()));
  if (statement.version != "001.02" && statement.version != "001.08")
    throw std::invalid_argument("Kontoauszüge im Format CAMT.053 werden in den Versionen 001.02 "
                                "und 001.08 gelesen; diese Datei hat die Version " +
                                scrub_utf8(statement.version) + ".");
  const bool version_08 = statement.version == "001.08";
  const xmlNode *report = child(root, "BkToCstmrStmt");
  const std::vector<const xmlNode *> statements = children(report, "Stmt");
  if (statements.empty())
    throw std::invalid_argument(NOT_A_STATEMENT);
  for (const xmlNode *stmt : statements) {
    const std::string id = text(child(stmt, "Id"));
    std::string day = text(child(stmt, "CreDtTm")).substr(0, 10);
    if (day.empty())
      day = text(path(report, {"GrpHdr", "CreDtTm"})).substr(0, 10);
    std::size_t place = 0;
    for (const xmlNode *entry : children(stmt, "Ntry")) {
      // Counted before pending entries and reversals are skipped, so the place is the one within
      // the statement as filed.
      ++place;
      const xmlNode *status = child(entry, "Sts");
      // 001.08 nests the status code in Cd; 001.02 has it directly as the text of Sts.
      const std::string code = version_08 ? text(child(status, "Cd")) : text(status);
      const bool reversal = text(child(entry, "RvslInd")) == "true";
      // Only what the bank booked counts; a reversal takes an earlier entry back.
      BankEntry read = read_entry(entry, id, place, day);
      if (code != "BOOK" || reversal)
        continue;
      statement.entries.push_back(std::move(read));
    }
  }
  return statement;
}
