/*
 * Decides whether an overdue invoice may get a reminder of a given level, works out what it
 * claims, and files the letter as a PDF. create_reminder leads through it: it finds the invoice in
 * the listing, reads earlier reminders from the journal, has reminder_figures do the sums and
 * render_letter turn them into bytes, then writes the file and records it in one step. The journal
 * is the record of reminders: filed_reminders later recognises a row by the title stored in its
 * note. Any refusal is thrown before a file is written.
 */
#include "book/reminders.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>

#include "book/listing.h"
#include "core/ascii.h"
#include "core/checksum.h"
#include "core/doc_types.h"
#include "core/record.h"
#include "core/utf8.h"
#include "documents/atomic_file.h"
#include "documents/filed_content.h"
#include "documents/loading.h"
#include "documents/saving.h"
#include "filing/folders.h"
#include "journal/journal.h"
#include "pdf/body.h"
#include "pdf/formats.h"
#include "pdf/frame.h"

namespace {

// Points over the base rate, in hundredths of a percent (§ 288 Abs. 1 and 2 BGB).
constexpr int CONSUMER_POINTS = 500;
constexpr int BUSINESS_POINTS = 900;
// A business is in default 30 days after the due day without any reminder (§ 286 Abs. 3 BGB).
constexpr int BUSINESS_DEFAULT_DAYS = 30;

// Accepts whole numbers in either JSON form, so 1 and 1.0 both mean level 1; 1.5, 3 and the text
// "1" are refused. The range is checked on the wide value before it is narrowed to int.
int level_of(const json &level) {
  if (level.is_number_integer()) {
    const long long value = level.get<long long>();
    if (value >= 0 && value <= MAX_REMINDER_LEVEL)
      return static_cast<int>(value);
  }
  if (level.is_number_float()) {
    const double value = level.get<double>();
    for (int l = 0; l <= MAX_REMINDER_LEVEL; ++l)
      if (value == l)
        return l;
  }
  throw std::invalid_argument("Die Mahnstufe ist 0 (Zahlungserinnerung), 1 (1. Mahnung) oder 2 "
                              "(2. Mahnung).");
}

// The customer as the store holds them now; for a customer deleted since, the record the
// invoice's project file kept.
json invoice_customer(const std::string &customer_number, const std::string &json_path) {
  json content;
  try {
    // On failure `content` stays null, and the lookup below has the customer number alone to go
    // by.
    content = load_project_file(json_path);
  } catch (const std::exception &) {
    // A file that cannot be read names no customer; the store may still know it.
  }
  json customer = filed_customer(customer_number, content);
  if (customer.is_null())
    throw std::invalid_argument("Der Kunde der Rechnung ist nicht mehr bekannt; ohne Anschrift "
                                "kann keine Mahnung abgelegt werden.");
  return customer;
}

std::string euros(Cents cents, AmountFormat format) {
  return amount_text(Amount::of(cents), format);
}

// The sign is written separately because whole-number division would lose it for small values: -88
// gives "-0,88 %", and 627 gives "6,27 %".
std::string percent_text(int hundredths) {
  const int whole = std::abs(hundredths) / 100, part = std::abs(hundredths) % 100;
  return fmt::format("{}{},{:02d} %", hundredths < 0 ? "-" : "", whole, part);
}

// Holds what render_letter prints besides company and customer. create_reminder fills it once; in
// its loop only the number changes from one attempt to the next.
struct Letter {
  int level = 0;
  std::string number, invoice_number;
  Date day, invoice_date, due;
  bool reminded_before = false; ///< a reminder of this invoice was sent already
  ReminderFigures figures;
  AmountFormat format = AmountFormat::point;
};

void amount_row(PDF &pdf, const std::string &label, Cents cents, AmountFormat format,
                bool bold = false) {
  // The font is set for every row, so a bold row does not carry over into the next one.
  pdf.set_font(bold ? FontStyle::bold : FontStyle::regular, 10);
  pdf.set_x(PDF::margin);
  pdf.cell(140, 6, label, Border::none, Next::right, Align::left);
  pdf.cell(40, 6, euros(cents, format), Border::none, Next::line, Align::right);
}

// Lays the letter out in memory and returns the bytes of the PDF without touching the disk. The
// figures arrive finished; rows whose amount is zero are left out.
std::string render_letter(const json &company, const json &customer, const Letter &letter) {
  PDF pdf = start_document(company);
  const std::string title = reminder_title(letter.level);
  pdf.set_title(title + " " + clean_text(letter.number));
  pdf.set_author(company.contains("company") ? clean_str(company["company"]) : "Meine Firma");
  pdf.set_creator("Druckkontor");
  draw_address_block(pdf, company, customer);

  pdf.set_xy(130, 45);
  pdf.set_font(FontStyle::bold, 16);
  pdf.cell(60, 10, title, Border::none, Next::line, Align::right);
  pdf.set_font(FontStyle::regular, 10);
  info_row(pdf, "Datum:", german_date(letter.day));
  info_row(pdf, "Nummer:", clean_text(letter.number));
  if (is_truthy(member(customer, "customer_number")))
    info_row(pdf, "Kunden-Nr:", clean_str(member(customer, "customer_number")));

  const ReminderFigures &f = letter.figures;
  const std::string invoice = clean_text(letter.invoice_number);
  pdf.set_xy(PDF::margin, 90);
  pdf.set_font(FontStyle::regular, 10);
  // Level 0 is worded as a friendly note. From level 1 on the text may mention an earlier reminder
  // only if there was one, since a 1. Mahnung can be the first letter.
  std::string opening =
      letter.level == 0
          ? "sicher ist es Ihrer Aufmerksamkeit entgangen: Unsere Rechnung " + invoice + " vom " +
                german_date(letter.invoice_date) + " war am " + german_date(letter.due) +
                " fällig und ist noch nicht vollständig bezahlt."
          : std::string(letter.reminded_before ? "trotz unserer Erinnerung" : "leider") +
                " ist unsere Rechnung " + invoice + " vom " + german_date(letter.invoice_date) +
                ", fällig am " + german_date(letter.due) + ", noch nicht vollständig bezahlt.";
  pdf.multi_cell(0, 5, "Sehr geehrte Damen und Herren,\n\n" + opening, Border::none, Align::left);
  pdf.ln(4);

  amount_row(pdf, "Rechnung " + invoice + " vom " + german_date(letter.invoice_date) + ":", f.total,
             letter.format);
  // Printed with a minus sign so that the column adds up: 119,00 less 19,00 gives the 100,00 of
  // the next row.
  if (f.paid != 0)
    amount_row(pdf, "Bereits bezahlt:", -f.paid, letter.format);
  amount_row(pdf, "Offener Betrag:", f.open, letter.format);
  if (f.fee != 0)
    amount_row(pdf, "Mahngebühr:", f.fee, letter.format);
  if (f.lump_sum != 0)
    amount_row(pdf, "Verzugspauschale (§ 288 Abs. 5 BGB):", f.lump_sum, letter.format);
  // The row names the day default began, so it needs default_since as well as an amount.
  if (f.interest != 0 && f.default_since)
    amount_row(
        pdf,
        fmt::format("Verzugszinsen {} p. a. für {} Tage seit {}:", percent_text(f.interest_rate),
                    f.interest_days, german_date(*f.default_since)),
        f.interest, letter.format);
  const double rule_y = pdf.y() + 1;
  pdf.line(130, rule_y, PDF::page_width - PDF::margin, rule_y);
  pdf.set_y(rule_y + 1);
  amount_row(pdf, "Zu zahlen:", f.claimed(), letter.format, true);
  pdf.ln(4);

  // Goes back to the regular font after the bold total.
  pdf.set_font(FontStyle::regular, 10);
  std::string closing = "Bitte überweisen Sie den Betrag von " + euros(f.claimed(), letter.format) +
                        " bis zum " + german_date(f.deadline) +
                        " unter Angabe der Rechnungsnummer " + invoice + ".";
  if (f.default_since && letter.level > 0)
    closing += " Sie befinden sich seit dem " + german_date(*f.default_since) + " in Verzug.";
  closing += " Sollten Sie inzwischen gezahlt haben, betrachten Sie dieses Schreiben bitte als "
             "gegenstandslos.\n\nMit freundlichen Grüßen";
  pdf.multi_cell(0, 5, closing, Border::none, Align::left);
  return pdf.output();
}

std::string refused(const std::string &invoice, const std::string &why) {
  return "Zur Rechnung " + scrub_utf8(invoice) + " wird keine Mahnung erstellt: " + why;
}

} // namespace

// These titles are also stored as the note of the journal row. With a changed wording,
// filed_reminders would no longer recognise rows already written, and their levels could be filed
// again.
std::string reminder_title(int level) {
  switch (level) {
  case 0:
    return "Zahlungserinnerung";
  case 1:
    return "1. Mahnung";
  case 2:
    return "2. Mahnung";
  default:
    return {};
  }
}

// Works from its arguments alone, with the current day passed in, so the same case gives the same
// figures on any day. It returns early where no default applies, which leaves fee, lump sum and
// interest at their defaults if not yet set.
ReminderFigures reminder_figures(const ReminderCase &c, const ReminderSettings &settings) {
  ReminderFigures f;
  f.total = c.total;
  f.paid = c.paid;
  // An overpaid invoice counts as nothing open, not as a negative claim that would turn the
  // interest around.
  f.open = std::max<Cents>(0, c.total - c.paid);
  f.deadline = add_days(c.today, settings.deadline_days);
  // Level 0 claims just the open amount and sets a deadline.
  if (c.level < 1)
    return f;
  // The fee grows with the level: a setting of 500 cents gives 500 at level 1 and 1000 at level 2.
  f.fee = settings.fee * c.level;
  // In default with the first reminder after the due day, a business at the latest 30 days
  // after it; this reminder is the first when none was filed before.
  Date since = c.first_reminder && *c.first_reminder > c.due ? *c.first_reminder : c.today;
  // Due on 1 March with a first reminder on 10 April, a business is in default from 31 March, a
  // private customer from 10 April.
  if (c.business)
    since = std::min(since, add_days(c.due, BUSINESS_DEFAULT_DAYS));
  // This happens when the first reminder is dated after the current day; without a default there
  // is neither lump sum nor interest.
  if (since > c.today)
    return f;
  f.default_since = since;
  if (c.business && settings.lump_sum)
    f.lump_sum = DEFAULT_LUMP_SUM;
  // A base rate of 127 gives 627 for a private customer, that is 6,27 %. The base rate may be
  // negative, hence the test for a positive sum below.
  f.interest_rate = settings.base_rate + (c.business ? BUSINESS_POINTS : CONSUMER_POINTS);
  f.interest_days = days_between(since, c.today);
  // 10000 cents at 627 for 20 days is 125400000 / 3650000, about 34.36, so 34 cents. The widening
  // cast comes first so that the whole product is formed in the wide type. On the day default
  // begins the count is 0 and no interest is due.
  if (settings.interest && f.interest_rate > 0 && f.interest_days > 0)
    // open × (rate / 100 %) / 100 × days / 365: the rate is in hundredths of a percent.
    f.interest = round_half_away(static_cast<WideCents>(f.open) * f.interest_rate * f.interest_days,
                                 static_cast<WideCents>(100) * 100 * 365);
  return f;
}

// Picks the reminders out of journal rows and keeps their order. The level is not stored as a
// number but found by comparing the note with each title; a row matching none is left out.
std::vector<FiledReminder> filed_reminders(const std::vector<JournalEntry> &rows) {
  std::vector<FiledReminder> reminders;
  for (const JournalEntry &e : rows) {
    if (e.action != "reminder")
      continue;
    FiledReminder r;
    r.level = -1;
    for (int level = 0; level <= MAX_REMINDER_LEVEL; ++level)
      if (e.note == reminder_title(level))
        r.level = level;
    if (r.level < 0)
      continue;
    r.number = e.number;
    // The first ten characters of the time are the day, which create_reminder parses again to find
    // the earliest reminder.
    r.date = e.at.substr(0, 10);
    r.pdf_path = e.pdf_path;
    // For a reminder, the cancels fields name the invoice it is about, as create_reminder fills
    // them.
    r.invoice_number = e.cancels_number;
    reminders.push_back(std::move(r));
  }
  return reminders;
}

CreatedReminder create_reminder(const json &number_value, const json &level_value) {
  const std::string number = text_of(number_value);
  if (number.empty())
    throw std::invalid_argument("Keine Rechnungsnummer für die Mahnung angegeben.");
  const int level = level_of(level_value);

  const Listing listing = list_documents(json{{"type", "rechnung"}, {"text", number}});
  // The pointer leads into `listing`, which therefore has to live as long as `invoice` and `doc`
  // are used. The text filter may return other documents too, so the number must match in full,
  // ignoring case.
  const ListedDocument *invoice = nullptr;
  for (const ListedDocument &l : listing.documents)
    if (lower_ascii(l.doc.number) == lower_ascii(number))
      invoice = &l;
  if (!invoice)
    throw std::invalid_argument("Eine Rechnung " + scrub_utf8(number) + " ist nicht abgelegt.");
  const FiledDocument &doc = invoice->doc;
  if (invoice->missing)
    throw std::invalid_argument(refused(doc.number, "ihre Dateien fehlen."));
  // Cancelled and paid are asked before overdue so that the message gives the real reason and not
  // merely that the invoice is not overdue.
  if (invoice->payment == "storniert")
    throw std::invalid_argument(refused(doc.number, "sie ist storniert."));
  if (invoice->payment == "bezahlt")
    throw std::invalid_argument(refused(doc.number, "sie ist bezahlt."));
  const auto due = parse_iso_date(invoice->due);
  const Date day = today();
  // An invoice due today is not overdue yet. Past this point `due` is known to hold a date.
  if (invoice->payment != "ueberfaellig" || !due || !(*due < day))
    throw std::invalid_argument(refused(doc.number, due ? "sie ist erst am " + german_date(*due) +
                                                              " fällig, noch nicht überfällig."
                                                        : "sie ist nicht überfällig."));

  const std::vector<FiledReminder> earlier = filed_reminders(store().journal_of(doc.path));
  // -1 stands for no reminder so far, which is below level 0 and lets any first level pass this
  // comparison.
  int highest = -1;
  for (const FiledReminder &r : earlier)
    highest = std::max(highest, r.level);
  // Levels can only rise. After a 1. Mahnung, asking for level 0 is refused and the message points
  // to the 2. Mahnung; if that very level was filed, it names the number instead.
  if (level <= highest) {
    const auto same = std::find_if(earlier.begin(), earlier.end(),
                                   [level](const FiledReminder &r) { return r.level == level; });
    std::string why = same != earlier.end() ? "die " + reminder_title(level) + " ist schon als " +
                                                  scrub_utf8(same->number) + " abgelegt."
                                            : "nach der " + reminder_title(highest) +
                                                  " folgt keine " + reminder_title(level) + ".";
    if (highest < MAX_REMINDER_LEVEL)
      why += " Als Nächstes folgt die " + reminder_title(highest + 1) + ".";
    throw std::invalid_argument(refused(doc.number, why));
  }
  // Level 0 may be skipped, but level 1 may not: with nothing filed, or just a Zahlungserinnerung,
  // level 2 is refused.
  if (level == 2 && highest < 1)
    throw std::invalid_argument(refused(doc.number, "vor der 2. Mahnung kommt die 1. Mahnung."));

  const Preferences preferences = store().preferences();
  // Settings that could not be read stop the reminder here, before a fee or rate from them reaches
  // a letter.
  if (!preferences.reminders.error.empty())
    throw std::invalid_argument(preferences.reminders.error);
  const json customer = invoice_customer(doc.customer_number, doc.path);
  ReminderCase c;
  c.level = level;
  // Either a company name or a VAT number makes the customer a business, which changes the
  // interest rate, the lump sum and the start of default.
  c.business = is_truthy(member(customer, "company")) || is_truthy(member(customer, "vat_id"));
  c.due = *due;
  c.today = day;
  // Looks for the earliest day among reminders of any level, level 0 included; one whose date
  // cannot be parsed is passed over.
  for (const FiledReminder &r : earlier)
    if (const auto date = parse_iso_date(r.date);
        date && (!c.first_reminder || *date < *c.first_reminder))
      c.first_reminder = date;
  c.total = doc.total.value_or(0);
  c.paid = invoice->paid.value_or(0);

  Letter letter;
  letter.level = level;
  letter.invoice_number = doc.number;
  // The date the invoice printed, as recorded when it was filed; the file's own for one filed
  // before that was recorded.
  std::optional<Date> printed;
  if (const auto figures = store().figures(); figures.count(doc.path))
    printed = parse_iso_date(figures.at(doc.path).date);
  // Falls back from the recorded date to the document's own, and to the current day if neither can
  // be parsed.
  letter.invoice_date = printed.value_or(parse_iso_date(doc.date).value_or(day));
  letter.reminded_before = !earlier.empty();
  letter.due = *due;
  letter.day = day;
  letter.figures = reminder_figures(c, preferences.reminders);
  letter.format = preferences.amount_format;
  const json company = store().first_supplier();
  const std::filesystem::path folder = std::filesystem::path(doc.path).parent_path();

  // Another program may take the number proposed a moment ago: the next one is then free.
  for (int attempt = 0;; ++attempt) {
    // Number, file name and letter are made anew on each attempt, because the number is printed in
    // the PDF and is part of its name.
    letter.number = next_number(json(REMINDER_TYPE));
    const std::filesystem::path pdf_path =
        folder /
        (letter.number + "_" + get_safe_name(reminder_title(level) + " " + doc.number) + ".pdf");
    std::error_code ec;
    // symlink_status does not follow links, so a link leading nowhere also counts as taken. If the
    // query fails, the type is not not_found either, and the name is left alone.
    if (std::filesystem::symlink_status(pdf_path, ec).type() !=
        std::filesystem::file_type::not_found) {
      // Attempts count from 0, so the sixth one that fails ends the search.
      if (attempt >= 5)
        throw std::runtime_error("Für die Mahnung ist keine freie Nummer zu finden.");
      continue;
    }
    const std::string bytes = render_letter(company, customer, letter);
    Filing filing;
    JournalEntry &e = filing.entry;
    e.at = journal_time();
    e.action = "reminder";
    e.doc_type = REMINDER_TYPE;
    e.number = letter.number;
    e.customer_number = text_of(member(customer, "customer_number"));
    // A reminder consists of its PDF alone, so both path fields name that file.
    e.json_path = e.pdf_path = pdf_path.generic_string();
    // The checksum is taken from the same bytes that are written below.
    e.pdf_sha256 = sha256_hex(bytes);
    e.total = letter.figures.claimed();
    e.due_date = iso_date(letter.figures.deadline);
    e.cancels_number = doc.number;
    e.cancels_date = doc.date;
    e.cancels_path = doc.path;
    e.note = reminder_title(level);
    const FileReplacement files[] = {{pdf_path, bytes}};
    try {
      // The journal entry is recorded from inside the write, while the bytes lie in a temporary
      // file. The pending pair gives that file's path and the final one. An exception from
      // record_filing leaves through this call.
      write_files_atomically(files, {}, [&filing](std::span<const std::filesystem::path> temps) {
        for (const std::filesystem::path &temporary : temps)
          filing.pending.push_back({temporary.string(), filing.entry.pdf_path});
        store().record_filing(filing);
      });
    } catch (const DuplicateFiling &) {
      // The number was taken between the proposal and the recording. The last attempt passes the
      // error on; earlier ones start over with the next number.
      if (attempt >= 5)
        throw;
      continue;
    }
    return {letter.number, e.pdf_path, letter.figures};
  }
}
