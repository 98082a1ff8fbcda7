#pragma once
// The bookings of the shop's invoices for the tax adviser: a DATEV booking batch (EXTF,
// Buchungsstapel, format version 13) per fiscal year of the period asked for.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/money.h"

/// The chart of accounts and the accounts the bookings go to, from the settings (section
/// "Steuerberater"); every account left unset takes its chart's default.
struct DatevSettings {
  long long consultant = 0, client = 0; ///< datevConsultantNumber, datevClientNumber
  std::string chart = "SKR03";          ///< datevChart: "SKR03" or "SKR04"
  /// Revenue by tax category: 19 %, intra-EU supply, reverse charge, export, small business.
  std::string standard, intra_eu, reverse_charge, export_outside_eu, small_business;
  std::string bank;              ///< datevAccountBank, where payments arrive
  bool per_customer = true;      ///< datevDebtors "customer" (from 10000) or "collective"
  std::string collective_debtor; ///< datevCollectiveDebtor
  bool payments = false;         ///< datevExportPayments: a booking per payment as well
};

/// The settings as stored. Throws std::invalid_argument (German) for a missing or malformed
/// adviser or client number, an unknown chart and an account that is no account number.
DatevSettings datev_settings();

/// One line of the batch.
struct DatevBooking {
  Cents amount = 0;      ///< positive
  bool debit = true;     ///< "S" (debit of `account`), else "H"
  std::string account;   ///< Konto
  std::string contra;    ///< Gegenkonto
  std::string date;      ///< Belegdatum, "YYYY-MM-DD"
  std::string document;  ///< Belegfeld 1
  std::string document2; ///< Belegfeld 2
  std::string text;      ///< Buchungstext
};

/// Writes the bookings of {"from", "to"} ("YYYY-MM-DD") into Export/ in the data folder, one
/// file per fiscal year (the calendar year), named EXTF_Buchungsstapel_<von>_<bis>.csv; answers
/// {"success": true, "path" (the first file, relative), "paths", "bookings"}. Throws
/// std::invalid_argument (German) for a period that is no period and settings that cannot be
/// exported with; nothing is written then.
json export_datev(const json &period);
