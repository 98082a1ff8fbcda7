/*
 * Turns the filed invoices and cancellations of a period, and on request the payments, into DATEV
 * booking batches, one CSV file per calendar year. The stored preferences are checked first and
 * fix the accounts; then the journal supplies the documents, and the store supplies their dates
 * and tax categories, the customer names and the payments. Everything becomes a list of bookings
 * paired with their day, which is sorted and cut by year into a header line, a title line and one
 * line per booking. All files are built in memory before the first is written, so rejected input
 * leaves nothing on disk.
 */
#include "exports/datev.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <stdexcept>
#include <tuple>

#include "core/ascii.h"
#include "core/dates.h"
#include "documents/atomic_file.h"
#include "journal/journal.h"
#include "pdf/windows1252.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// Relative, so the folder is created in the working directory of the process, and the paths handed
// back to the caller are relative as well.
constexpr const char *EXPORT_FOLDER = "Export";
// Accounts of SKR03 and SKR04 have four digits; debtors one more, from 10000 to 69999.
constexpr int ACCOUNT_LENGTH = 4;
// Both ends are included. A customer number whose digits fall outside this range is booked on the
// collective debtor instead.
constexpr long long FIRST_DEBTOR = 10000, LAST_DEBTOR = 69999;
// DATEV takes at most 99,999 bookings in one batch.
constexpr std::size_t MAX_BOOKINGS = 99'999;
// A file per year: a period beyond any adviser's question is a typing slip.
constexpr int MAX_YEARS = 20;

// The column titles of the booking batch, format version 13, in their order.
constexpr const char *COLUMNS[] = {"Umsatz (ohne Soll/Haben-Kz)",
                                   "Soll/Haben-Kennzeichen",
                                   "WKZ Umsatz",
                                   "Kurs",
                                   "Basis-Umsatz",
                                   "WKZ Basis-Umsatz",
                                   "Konto",
                                   "Gegenkonto (ohne BU-Schlüssel)",
                                   "BU-Schlüssel",
                                   "Belegdatum",
                                   "Belegfeld 1",
                                   "Belegfeld 2",
                                   "Skonto",
                                   "Buchungstext",
                                   "Postensperre",
                                   "Diverse Adressnummer",
                                   "Geschäftspartnerbank",
                                   "Sachverhalt",
                                   "Zinssperre",
                                   "Beleglink",
                                   "Beleginfo - Art 1",
                                   "Beleginfo - Inhalt 1",
                                   "Beleginfo - Art 2",
                                   "Beleginfo - Inhalt 2",
                                   "Beleginfo - Art 3",
                                   "Beleginfo - Inhalt 3",
                                   "Beleginfo - Art 4",
                                   "Beleginfo - Inhalt 4",
                                   "Beleginfo - Art 5",
                                   "Beleginfo - Inhalt 5",
                                   "Beleginfo - Art 6",
                                   "Beleginfo - Inhalt 6",
                                   "Beleginfo - Art 7",
                                   "Beleginfo - Inhalt 7",
                                   "Beleginfo - Art 8",
                                   "Beleginfo - Inhalt 8",
                                   "KOST1 - Kostenstelle",
                                   "KOST2 - Kostenstelle",
                                   "Kost-Menge",
                                   "EU-Land u. UStID (Bestimmung)",
                                   "EU-Steuersatz (Bestimmung)",
                                   "Abw. Versteuerungsart",
                                   "Sachverhalt L+L",
                                   "Funktionsergänzung L+L",
                                   "BU 49 Hauptfunktionstyp",
                                   "BU 49 Hauptfunktionsnummer",
                                   "BU 49 Funktionsergänzung"};
// The titles that follow the numbered pairs which columns_line() generates. booking_line()
// addresses fields by index, so inserting a title in the first list shifts the meaning of those
// indexes, while a change here lies behind all of them.
constexpr const char *COLUMNS_AFTER_EXTRA_INFO[] = {"Stück",
                                                    "Gewicht",
                                                    "Zahlweise",
                                                    "Forderungsart",
                                                    "Veranlagungsjahr",
                                                    "Zugeordnete Fälligkeit",
                                                    "Skontotyp",
                                                    "Auftragsnummer",
                                                    "Buchungstyp",
                                                    "USt-Schlüssel (Anzahlungen)",
                                                    "EU-Mitgliedstaat (Anzahlungen)",
                                                    "Sachverhalt L+L (Anzahlungen)",
                                                    "EU-Steuersatz (Anzahlungen)",
                                                    "Erlöskonto (Anzahlungen)",
                                                    "Herkunft-Kz",
                                                    "Leerfeld",
                                                    "KOST-Datum",
                                                    "SEPA-Mandatsreferenz",
                                                    "Skontosperre",
                                                    "Gesellschaftername",
                                                    "Beteiligtennummer",
                                                    "Identifikationsnummer",
                                                    "Zeichnernummer",
                                                    "Postensperre bis",
                                                    "Bezeichnung SoBil-Sachverhalt",
                                                    "Kennzeichen SoBil-Buchung",
                                                    "Festschreibung",
                                                    "Leistungsdatum",
                                                    "Datum Zuord. Steuerperiode",
                                                    "Fälligkeit",
                                                    "Generalumkehr (GU)",
                                                    "Steuersatz",
                                                    "Land",
                                                    "Abrechnungsreferenz",
                                                    "BVV-Position",
                                                    "EU-Land u. UStID (Ursprung)",
                                                    "EU-Steuersatz (Ursprung)",
                                                    "Abw. Skontokonto"};
// Each pair is two columns, kind and content, so these make 40 columns.
constexpr std::size_t EXTRA_INFO_PAIRS = 20;
constexpr std::size_t FIELD_COUNT =
    std::size(COLUMNS) + 2 * EXTRA_INFO_PAIRS + std::size(COLUMNS_AFTER_EXTRA_INFO);
// 47 titles, 40 generated ones and 38 more make 125. This also catches a forgotten comma between
// two titles, which would silently join the neighbouring literals into one.
static_assert(FIELD_COUNT == 125);

// Revenue accounts by kind of tax treatment, and the bank account, used where the preferences name
// none. The members are all plain strings initialised by position, so two swapped values would
// still compile and book on the wrong account.
struct ChartDefaults {
  const char *standard, *intra_eu, *reverse_charge, *export_outside_eu, *small_business, *bank;
};
constexpr ChartDefaults SKR03 = {"8400", "8125", "8336", "8120", "8195", "1200"};
constexpr ChartDefaults SKR04 = {"4400", "4125", "4336", "4120", "4185", "1800"};

// Reads a preference as trimmed text; a missing key, null and blank text all come back empty,
// which callers treat as "not set".
std::string preference(const json &stored, const char *key) {
  const auto it = stored.find(key);
  if (it == stored.end() || it->is_null())
    return {};
  // A value stored as a number or boolean is taken in its JSON spelling: 1001 becomes "1001" and
  // true becomes "true", so both ways of storing it pass the same checks.
  std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  // The length is last minus first plus one: for " 1200 " first is 1 and last is 4, which gives 4
  // characters.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Empty text counts as no number. Signs, inner spaces and decimal marks fail too, so what passes
// with few enough digits can go straight to std::stoll.
bool all_digits(const std::string &text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads a mandatory number between low and high, both included. `what` is the German noun placed
// in the messages; their wording with "die" needs a feminine one.
long long whole_number(const json &stored, const char *key, long long low, long long high,
                       const char *what) {
  const std::string text = preference(stored, key);
  if (text.empty())
    throw std::invalid_argument(fmt::format(
        "Für den DATEV-Export fehlt die {} (Einstellungen, Abschnitt Steuerberater).", what));
  // The order matters: digits and length are tested before std::stoll runs, so it meets neither
  // text it cannot parse nor a number too large for it. Nine digits are enough for the limits
  // passed in here.
  if (!all_digits(text) || text.size() > 9 || std::stoll(text) < low || std::stoll(text) > high)
    throw std::invalid_argument(
        fmt::format("Die {} „{}“ ist keine Zahl von {} bis {}.", what, text, low, high));
  return std::stoll(text);
}

// Returns the account as text, so leading zeros survive. The fallback is returned unchecked and
// must therefore already have the right number of digits; a stored value of the wrong length is
// refused rather than padded.
std::string account(const json &stored, const char *key, const char *fallback, const char *what,
                    std::size_t digits = ACCOUNT_LENGTH) {
  std::string text = preference(stored, key);
  if (text.empty())
    return fallback;
  if (!all_digits(text) || text.size() != digits)
    throw std::invalid_argument(fmt::format(
        "Das Konto für {} („{}“) ist keine {}-stellige Kontonummer.", what, text, digits));
  return text;
}

// "119,00": decimal comma, no thousands separator.
std::string amount_field(Cents cents) { return fmt::format("{},{:02}", cents / 100, cents % 100); }

// Text in quotes, quotes doubled, in Windows-1252 and cut to what the field holds.
std::string text_field(const std::string &utf8, std::size_t max_length) {
  // Conversion comes before the cut because max_length counts bytes of the target encoding, where
  // a character takes one byte. Cutting the UTF-8 text could split an umlaut in two.
  std::string bytes = to_windows1252(utf8);
  // Line breaks and tabs become spaces, so a booking stays on one line of the file.
  for (char &c : bytes)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  // Cut before the quotes are doubled: the limit applies to the content, and cutting afterwards
  // could leave half of a doubled quote, which would end the field early.
  if (bytes.size() > max_length)
    bytes.resize(max_length);
  // For example, A"B becomes "A""B", outer quotes included. Empty text becomes a pair of quotes,
  // not an empty field.
  std::string quoted = "\"";
  for (const char c : bytes) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Year, month, day without separators, as the header and the file names use it: 5 March 2024 gives
// 20240305.
std::string compact(const Date &d) {
  return fmt::format("{:04}{:02}{:02}", d.year, d.month, d.day);
}

// Local time down to the millisecond as 17 digits. Because of it, two exports of the same period
// differ in the header line even when their bookings are equal.
std::string created_at() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // localtime_r fills a caller's buffer, whereas std::localtime returns a shared one that another
  // thread could overwrite.
  std::tm local{};
  localtime_r(&seconds, &local);
  // The remainder of the time since the epoch is the part below a second.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:03}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
}

// `from` and `to` must lie in the same year: the fiscal year is given as starting on 1 January of
// from.year, and the designation names that year alone. Fields are positional, so unused ones stay
// in the list as empty entries; text fields carry their own quotes.
std::string header_line(const DatevSettings &s, const Date &from, const Date &to) {
  const std::string designation = fmt::format("Ausgangsrechnungen {}", from.year);
  // The 31 fields of the header, version 700.
  const std::vector<std::string> fields = {"\"EXTF\"",
                                           "700",
                                           "21",
                                           "\"Buchungsstapel\"",
                                           "13",
                                           created_at(),
                                           "",
                                           "\"DK\"", // origin: the program
                                           "\"Druckkontor\"",
                                           "\"\"",
                                           std::to_string(s.consultant),
                                           std::to_string(s.client),
                                           fmt::format("{:04}0101", from.year),
                                           std::to_string(ACCOUNT_LENGTH),
                                           compact(from),
                                           compact(to),
                                           text_field(designation, 30),
                                           "\"\"",
                                           "1", // financial accounting
                                           "0", // no particular accounting purpose
                                           "0", // not locked: the adviser locks it
                                           "\"EUR\"",
                                           "",
                                           "\"\"",
                                           "",
                                           "",
                                           s.chart == "SKR04" ? "\"04\"" : "\"03\"",
                                           "",
                                           "",
                                           "\"\"",
                                           "\"\""};
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i)
    line += (i ? ";" : "") + fields[i];
  return line + "\r\n";
}

// Builds the title line in the same order as the fields of booking_line(): fixed titles, numbered
// pairs, remaining titles.
std::string columns_line() {
  std::vector<std::string> titles(std::begin(COLUMNS), std::end(COLUMNS));
  for (std::size_t i = 1; i <= EXTRA_INFO_PAIRS; ++i) {
    titles.push_back(fmt::format("Zusatzinformation - Art {}", i));
    titles.push_back(fmt::format("Zusatzinformation- Inhalt {}", i));
  }
  titles.insert(titles.end(), std::begin(COLUMNS_AFTER_EXTRA_INFO),
                std::end(COLUMNS_AFTER_EXTRA_INFO));
  std::string line;
  // The titles are UTF-8 in the source and are converted here, so that the whole file is in one
  // encoding with the texts from text_field().
  for (std::size_t i = 0; i < titles.size(); ++i)
    line += (i ? ";" : "") + to_windows1252(titles[i]);
  return line + "\r\n";
}

// The date must be one that parse_iso_date() accepts, since the result is used unchecked;
// export_datev() only queues bookings whose date it has parsed.
std::string booking_line(const DatevBooking &b) {
  // Starts with all 125 fields empty, so columns not set below still get their separator. An index
  // is the position in COLUMNS counted from zero: 6 is "Konto", 13 is "Buchungstext".
  std::vector<std::string> fields(FIELD_COUNT);
  const Date day = *parse_iso_date(b.date);
  fields[0] = amount_field(b.amount);
  fields[1] = b.debit ? "\"S\"" : "\"H\"";
  fields[2] = "\"EUR\"";
  fields[6] = b.account;
  fields[7] = b.contra;
  // Day and month only, 5 March being 0503. The year follows from the period in the header, which
  // is why a batch must stay within one year.
  fields[9] = fmt::format("{:02}{:02}", day.day, day.month);
  fields[10] = text_field(b.document, 36);
  fields[11] = text_field(b.document2, 12);
  fields[13] = text_field(b.text, 60);
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i)
    line += (i ? ";" : "") + fields[i];
  return line + "\r\n";
}

// Turns one end of the period into a day. A missing key arrives as null and fails like any other
// value that is not text, with the same message as an invalid date.
Date day_of(const json &value, const char *what) {
  const std::string *text = value.is_string() ? &value.get_ref<const std::string &>() : nullptr;
  const auto day = text ? parse_iso_date(*text) : std::nullopt;
  if (!day)
    throw std::invalid_argument(fmt::format("Der {} des Zeitraums ist kein gültiger Tag.", what));
  return *day;
}

// What a filed invoice or cancellation books.
struct Filed {
  std::string number, customer_number, date, tax_category, cancels;
  Cents total = 0;
};

} // namespace

// Reads the settings afresh on each call and throws at the first value that does not fit. Only the
// consultant and client numbers are mandatory; the rest have defaults.
DatevSettings datev_settings() {
  const json settings = store().load_settings();
  const json stored = settings.contains("preferences") && settings["preferences"].is_object()
                          ? settings["preferences"]
                          : json::object();
  DatevSettings s;
  s.consultant = whole_number(stored, "datevConsultantNumber", 1001, 9999999, "Beraternummer");
  s.client = whole_number(stored, "datevClientNumber", 1, 99999, "Mandantennummer");
  const std::string chart = preference(stored, "datevChart");
  if (!chart.empty() && chart != "SKR03" && chart != "SKR04")
    throw std::invalid_argument("Der Kontenrahmen „" + chart + "“ ist weder SKR03 noch SKR04.");
  s.chart = chart.empty() ? "SKR03" : chart;
  // The chart has to be settled before the accounts are read, because it decides their defaults:
  // with no account stored, the bank is 1200 under SKR03 and 1800 under SKR04.
  const ChartDefaults &d = s.chart == "SKR04" ? SKR04 : SKR03;
  s.standard = account(stored, "datevAccountStandard", d.standard, "Erlöse mit 19 % USt");
  s.intra_eu = account(stored, "datevAccountIntraEu", d.intra_eu,
                       "steuerfreie innergemeinschaftliche Lieferungen");
  s.reverse_charge = account(stored, "datevAccountReverseCharge", d.reverse_charge,
                             "Leistungen mit Steuerschuld des Empfängers");
  s.export_outside_eu =
      account(stored, "datevAccountExport", d.export_outside_eu, "steuerfreie Ausfuhren");
  s.small_business =
      account(stored, "datevAccountSmallBusiness", d.small_business, "Kleinunternehmer-Erlöse");
  s.bank = account(stored, "datevAccountBank", d.bank, "die Bank");
  const std::string debtors = preference(stored, "datevDebtors");
  if (!debtors.empty() && debtors != "customer" && debtors != "collective")
    throw std::invalid_argument("Die Debitoren („" + debtors +
                                "“) sind weder je Kunde noch ein Sammeldebitor.");
  // An unset preference means one debtor per customer; only "collective" turns that off.
  s.per_customer = debtors != "collective";
  // Checked even with one debtor per customer, since customers without a usable number still fall
  // back to it. Debtor accounts have one digit more than the others, hence the extra length.
  s.collective_debtor =
      account(stored, "datevCollectiveDebtor", "10000", "den Sammeldebitor", ACCOUNT_LENGTH + 1);
  // Matches a stored boolean as well as the text "true"; anything else, including an unset value,
  // leaves payments out.
  s.payments = preference(stored, "datevExportPayments") == "true";
  return s;
}

// Expects an object with "from" and "to" as ISO dates, both days included, and throws
// std::invalid_argument with a message in German for input it refuses.
json export_datev(const json &period) {
  if (!period.is_object())
    throw std::invalid_argument("Kein Zeitraum für den DATEV-Export angegeben.");
  const Date from = day_of(period.value("from", json()), "Beginn");
  const Date to = day_of(period.value("to", json()), "Schluss");
  if (to < from)
    throw std::invalid_argument("Der Zeitraum endet vor seinem Beginn.");
  // Counts the calendar years touched: 2005 to 2024 differ by 19 and pass as 20 files, while 2004
  // to 2024 would need 21 and is refused.
  if (to.year - from.year >= MAX_YEARS)
    throw std::invalid_argument(fmt::format(
        "Der Zeitraum ist länger als {} Jahre; bitte einen kürzeren wählen.", MAX_YEARS));
  const DatevSettings s = datev_settings();

  // Names and debtor accounts of the customers.
  std::map<std::string, std::string> names;
  for (const CustomerName &c : store().customer_names()) {
    std::string name = c.company;
    // The company goes before the person. The space is added only when both parts of the name are
    // present.
    if (name.empty())
      name = c.firstname + (c.firstname.empty() || c.lastname.empty() ? "" : " ") + c.lastname;
    names[c.customer_number] = name;
  }
  // Picks the debtor account. "KD-10001" gives 10001, while "KD-123" has too few digits and
  // "KD-70001" lies above the range, so both go to the collective debtor, as does an empty
  // customer number.
  const auto debtor = [&](const std::string &customer_number) {
    if (s.per_customer) {
      // The digits of the customer's number ("KD-10001"), which stay when others are added.
      std::string digits;
      for (const char c : customer_number)
        if (c >= '0' && c <= '9')
          digits.push_back(c);
      if (digits.size() == ACCOUNT_LENGTH + 1 && std::stoll(digits) >= FIRST_DEBTOR &&
          std::stoll(digits) <= LAST_DEBTOR)
        return digits;
    }
    return s.collective_debtor;
  };
  // Maps the tax category of a document to its revenue account; "S" and any code not listed here
  // end at the standard account.
  const auto revenue = [&](const std::string &category) {
    if (category == "E")
      return s.small_business;
    if (category == "K")
      return s.intra_eu;
    if (category == "AE")
      return s.reverse_charge;
    if (category == "G")
      return s.export_outside_eu;
    return s.standard;
  };

  // Invoices and cancellations as filed.
  const auto kept_journal = read_journal();
  // A reference into what kept_journal holds, so kept_journal has to stay in scope as long as
  // journal is used.
  const JournalView &journal = *kept_journal;
  const auto figures = store().figures();
  const DocumentIndex index = store().document_index();
  std::vector<Filed> filed;
  std::map<std::string, const Filed *> by_number;
  for (const auto &[path, at] : journal.current) {
    const JournalEntry &e = journal.rows[at];
    // Other kinds of document book nothing, and without a total there is no amount to book.
    if ((e.doc_type != "rechnung" && e.doc_type != "stornorechnung") || !e.total)
      continue;
    Filed f{e.number, e.customer_number, {}, {}, e.cancels_number, *e.total};
    // The stored figures come first for date and tax category; the steps below only fill what they
    // left empty.
    if (const auto fig = figures.find(path); fig != figures.end()) {
      f.date = fig->second.date;
      f.tax_category = fig->second.tax_category;
    }
    if (f.date.empty())
      if (const auto file = index.files.find(path); file != index.files.end())
        f.date = file->second.date;
    // Without a stored category the tax amount decides: any tax other than zero means "S", while
    // zero or no tax means "E" and so the small-business account.
    if (f.tax_category.empty())
      f.tax_category = e.tax && *e.tax != 0 ? "S" : "E";
    filed.push_back(std::move(f));
  }
  // Runs only once `filed` is complete: the map points into the vector, and a later push_back
  // could move its elements. Keys are in lower case so that payments match whatever the spelling;
  // of equal numbers the last one wins.
  for (const Filed &f : filed)
    by_number[lower_ascii(f.number)] = &f;

  std::vector<std::pair<Date, DatevBooking>> bookings;
  for (const Filed &f : filed) {
    const auto day = parse_iso_date(f.date);
    // Filtered here and not while collecting, so that by_number also knows invoices from outside
    // the period, whose payments may fall inside it. A document without a valid date is left out.
    if (!day || *day < from || to < *day)
      continue;
    DatevBooking b;
    // The amount is written without a sign, the direction being carried by `debit`: a total of
    // -11900 cents becomes "119,00" with "H". amount_field() relies on this, as the remainder of a
    // negative number is negative too.
    b.amount = f.total < 0 ? -f.total : f.total;
    // An invoice debits the customer; its cancellation credits the same accounts back.
    b.debit = f.total >= 0;
    b.account = debtor(f.customer_number);
    b.contra = revenue(f.tax_category);
    b.date = f.date;
    b.document = f.number;
    b.document2 = f.cancels;
    // The count() test keeps operator[] from adding an empty name for an unknown customer, who is
    // shown by number instead.
    b.text = names.count(f.customer_number) ? names[f.customer_number] : f.customer_number;
    // The parsed day travels with the booking, for sorting and for the split by year.
    bookings.emplace_back(*day, std::move(b));
  }
  if (s.payments)
    for (const Payment &p : store().invoice_payments()) {
      const auto day = parse_iso_date(p.date);
      // Payments of zero move no money and are skipped.
      if (!day || *day < from || to < *day || p.amount == 0)
        continue;
      const auto invoice = by_number.find(lower_ascii(p.number));
      // A payment names only its invoice, so the customer comes from there. If no such invoice is
      // filed, the customer stays empty, which leads to the collective debtor and an empty booking
      // text.
      const std::string customer =
          invoice == by_number.end() ? std::string() : invoice->second->customer_number;
      DatevBooking b;
      b.amount = p.amount < 0 ? -p.amount : p.amount;
      // Seen from the bank account: money received debits the bank and credits the debtor, and a
      // negative payment, such as a refund, does the reverse.
      b.debit = p.amount > 0;
      b.account = s.bank;
      b.contra = debtor(customer);
      b.date = p.date;
      b.document = p.number;
      b.text = names.count(customer) ? names[customer] : customer;
      bookings.emplace_back(*day, std::move(b));
    }
  // By day, and within a day by document, so that the same period gives the same file.
  std::stable_sort(bookings.begin(), bookings.end(), [](const auto &a, const auto &b) {
    // False sorts before true, so on equal day and document credits precede debits. What is still
    // equal keeps the order of collection, documents before payments.
    return std::tie(a.first, a.second.document, a.second.debit) <
           std::tie(b.first, b.second.document, b.second.debit);
  });

  // One batch per fiscal year: a batch never spans two.
  std::vector<std::pair<std::string, std::string>> files; // relative path, bytes
  // Only the outer years are cut short: 1 July 2023 to 30 June 2024 gives one file up to 31
  // December and one from 1 January. A year without bookings still gets a file with its two
  // heading lines.
  for (int year = from.year; year <= to.year; ++year) {
    const Date first = year == from.year ? from : Date{year, 1, 1};
    const Date last = year == to.year ? to : Date{year, 12, 31};
    std::string bytes = header_line(s, first, last) + columns_line();
    std::size_t count = 0;
    for (const auto &[day, b] : bookings)
      if (day.year == year) {
        // The list is sorted already, so each year's lines come out in that order.
        bytes += booking_line(b);
        ++count;
      }
    if (count > MAX_BOOKINGS)
      throw std::invalid_argument(fmt::format(
          "Im Jahr {} sind es {} Buchungen; DATEV nimmt höchstens {} in einem Stapel. Bitte einen "
          "kürzeren Zeitraum wählen.",
          year, count, MAX_BOOKINGS));
    const std::string name =
        fmt::format("EXTF_Buchungsstapel_{}_{}.csv", compact(first), compact(last));
    files.emplace_back((fs::path(EXPORT_FOLDER) / name).string(), std::move(bytes));
  }
  // Reached only when every year has passed the limit above. An existing folder is no error.
  fs::create_directories(EXPORT_FOLDER);
  json paths = json::array();
  for (const auto &[path, bytes] : files) {
    write_file_atomically(path, bytes);
    paths.push_back(path);
  }
  // `path` repeats the first file, which exists because the period covers at least one year. It
  // must stand before `paths`: the entries are evaluated left to right, and the second one empties
  // the array by moving it. `bookings` is the total over all files.
  return {{"success", true},
          {"path", paths.front()},
          {"paths", std::move(paths)},
          {"bookings", bookings.size()}};
}
