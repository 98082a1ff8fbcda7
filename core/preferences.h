#pragma once
// The preferences that change what the program does, read from their stored texts by one rule
// each: what a switched-on flag is, and the range of every number. Defaults live here, not in
// the database: a key that was never stored has its default.
#include <string>

#include "core/json.h"
#include "core/money.h"

/// True for JSON true, and for text that is, trimmed and in any case, "true", "1", "ja", "yes"
/// or "wahr"; everything else (absent, null, numbers, other text) is false.
bool preference_flag(const json &value);

/// A whole number of days from a preference. A stored text outside its range keeps its German
/// `error` and counts as `days` = 0 where nothing is printed from it.
struct DaysSetting {
  int days = 0;
  std::string error;
  /// The days, or std::invalid_argument with `error` where a document would print them.
  int checked() const;
};

/// Reminders on overdue invoices. Default interest and the lump sum of § 288 BGB are on unless
/// switched off; the fee is 0 unless set.
struct ReminderSettings {
  int deadline_days = 10; ///< reminderDeadlineDays: the new deadline, days after the reminder
  Cents fee = 0;          ///< reminderFee: charged by each Mahnung, euros as typed
  bool interest = true;   ///< reminderInterest: default interest (§ 288 Abs. 1, 2 BGB)
  bool lump_sum = true;   ///< reminderLumpSum: 40 € from a business in default (§ 288 Abs. 5)
  int base_rate = 127;    ///< baseRatePercent in hundredths of a percent (1,27 %), may be < 0
  std::string base_rate_since = "2025-07-01"; ///< baseRateSince: the day the rate applies from
  std::string error; ///< German: the first reminder setting that cannot be read
};

struct Preferences {
  bool small_business = false;       ///< isSmallBusiness: no VAT charged (§19 UStG)
  bool e_invoice = false;            ///< eInvoice
  bool giro_code = false;            ///< giroCode
  bool lock_issued_invoices = false; ///< lockIssuedInvoices: a filed invoice is never rewritten
  DaysSetting payment_days;          ///< paymentDays, 0 to MAX_TERM_DAYS
  DaysSetting quote_valid_days;
  AmountFormat amount_format = AmountFormat::point; ///< pdfAmountFormat "point" or "german"
  std::string amount_format_error;
  double small_business_limit_current = 100000; ///< smallBusinessLimitCurrent, euros
  double small_business_limit_previous = 25000; ///< smallBusinessLimitPrevious, euros
  ReminderSettings reminders;

  /// std::invalid_argument naming the first preference a document cannot be printed with.
  void check_for_documents() const;
};

/// The preferences from the stored key-to-text object of the settings record (absent keys and
/// anything that is not an object give the defaults). Never throws.
Preferences read_preferences(const json &stored);
