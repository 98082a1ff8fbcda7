#pragma once
// The year totals that the small-business rule (§ 19 UStG) depends on.
#include "core/json.h"
#include "core/money.h"

struct SmallBusinessTotals {
  bool enabled = false; ///< the shop charges no VAT
  int year = 0;
  Cents total = 0; ///< net invoiced in `year`, by invoice date
  int previous_year = 0;
  Cents previous_total = 0;
  double limit_current = 0, limit_previous = 0; ///< euros, from the settings
};

/// Invoiced net totals of `year` and the year before over the invoices filed here, leaving out
/// the project file `exclude_path` (a document about to be overwritten). `year` null means this
/// year. Throws std::invalid_argument for a year that is not four digits.
SmallBusinessTotals small_business_totals(const json &year, const json &exclude_path);
