#pragma once
// Reminders on overdue invoices: a friendly Zahlungserinnerung, then the 1. and 2. Mahnung, each
// a PDF of its own number filed beside the invoice and journalled. From the first Mahnung on
// they claim the fee and, once the customer is in default (§ 286 BGB), the default interest and
// for a business the lump sum of § 288 BGB.
#include <optional>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/json.h"
#include "core/money.h"
#include "core/preferences.h"
#include "store/store.h"

/// The highest level: the 2. Mahnung.
inline constexpr int MAX_REMINDER_LEVEL = 2;

/// "Zahlungserinnerung", "1. Mahnung", "2. Mahnung"; empty for any other level.
std::string reminder_title(int level);

/// The lump sum a business in default owes (§ 288 Abs. 5 BGB), in cents.
inline constexpr Cents DEFAULT_LUMP_SUM = 4000;

/// What a reminder is computed from.
struct ReminderCase {
  int level = 0;
  bool business = false; ///< the customer has a company name or a VAT id
  Date due;              ///< the invoice's due day
  Date today;            ///< the reminder's day
  /// The day of the first reminder filed earlier on this invoice, if any.
  std::optional<Date> first_reminder;
  Cents total = 0, paid = 0;
};

/// What a reminder claims, in cents.
struct ReminderFigures {
  Cents total = 0, paid = 0, open = 0;
  Cents fee = 0;      ///< the fixed fee, once per Mahnung so far
  Cents lump_sum = 0; ///< § 288 Abs. 5 BGB
  Cents interest = 0; ///< default interest up to the reminder's day
  /// In default from this day (none before the first Mahnung names it).
  std::optional<Date> default_since;
  int interest_days = 0;
  int interest_rate = 0; ///< base rate plus 9 or 5 points, in hundredths of a percent
  Date deadline;         ///< the new deadline
  Cents claimed() const { return open + fee + lump_sum + interest; }
};

/// The figures of one reminder. Default begins with the first reminder after the due day (this
/// one when none was filed before), for a business at the latest 30 days after it; the interest
/// is open × rate / 100 × days / 365, rounded once.
ReminderFigures reminder_figures(const ReminderCase &c, const ReminderSettings &settings);

/// A reminder filed on an invoice, as the journal holds it.
struct FiledReminder {
  int level = 0;
  std::string number, date, pdf_path; ///< date "YYYY-MM-DD"; path relative to the data folder
  std::string invoice_number;         ///< the invoice it reminds of
};

/// The reminders of `rows` (journal rows of action "reminder"), in the order filed.
std::vector<FiledReminder> filed_reminders(const std::vector<JournalEntry> &rows);

/// What create_reminder filed.
struct CreatedReminder {
  std::string number;   ///< "MA-2027-001"
  std::string pdf_path; ///< relative to the data folder
  ReminderFigures figures;
};

/// Files reminder `level` (0, 1 or 2) on the filed invoice `number` and journals it. Refused
/// (std::invalid_argument, German, nothing written): an unknown number, an invoice not yet
/// overdue, cancelled or paid, a level outside 0 to 2, a level filed before, and a 2. Mahnung
/// before the 1.; the Zahlungserinnerung may be left out.
CreatedReminder create_reminder(const json &number, const json &level);
