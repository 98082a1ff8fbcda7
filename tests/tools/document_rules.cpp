// The document rules the pages must repeat, for the page tests to hold them against:
//   document_rules vat    the VAT of every net amount from 1 to 2,000,000 cents, one a line
//   document_rules types  the known document types as JSON, and what another type prints as
//   document_rules flags  for each JSON value read from standard input, one a line, how the
//                         three switches isSmallBusiness, eInvoice and giroCode read it, as
//                         "true true true"; an empty line is a key never stored; text that is
//                         no JSON prints "?"
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/doc_types.h"
#include "core/json.h"
#include "core/money.h"
#include "core/preferences.h"

namespace {

constexpr Cents VAT_TABLE_LAST = 2'000'000;

int print_vat() {
  std::string out;
  out.reserve(static_cast<std::size_t>(VAT_TABLE_LAST) * 8);
  char digits[24];
  for (Cents net = 1; net <= VAT_TABLE_LAST; ++net) {
    const auto end = std::to_chars(digits, digits + sizeof digits, vat_of(net)).ptr;
    out.append(digits, end);
    out += '\n';
  }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

json type_json(std::string_view name, const DocTypeInfo &info) {
  return {{"name", name},          {"prefix", info.prefix},           {"title", info.title},
          {"priced", info.priced}, {"total_label", info.total_label}, {"label", info.label}};
}

int print_types() {
  json known = json::array();
  for (const KnownDocType &type : known_doc_types())
    known.push_back(type_json(type.name, type.info));
  // What any other text prints as, for one such text.
  constexpr std::string_view other = "Gutschrift";
  const json table = {{"known", known}, {"other", type_json(other, doc_type_info(other))}};
  std::cout << table.dump() << '\n';
  return 0;
}

const char *flag_text(bool flag) { return flag ? "true" : "false"; }

int print_flags() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    json stored = json::object();
    if (!line.empty()) {
      const json value = json::parse(line, nullptr, false);
      if (value.is_discarded()) {
        std::cout << "?\n";
        continue;
      }
      for (const char *key : {"isSmallBusiness", "eInvoice", "giroCode"})
        stored[key] = value;
    }
    const Preferences p = read_preferences(stored);
    std::cout << flag_text(p.small_business) << ' ' << flag_text(p.e_invoice) << ' '
              << flag_text(p.giro_code) << '\n';
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "vat")
    return print_vat();
  if (what == "types")
    return print_types();
  if (what == "flags")
    return print_flags();
  std::cerr << "Aufruf: document_rules vat | types | flags\n";
  return 2;
}
