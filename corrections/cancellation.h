#pragma once
// Cancelling a filed invoice: a cancellation invoice of its own number that takes back every
// position, so that the invoice itself stays as it was issued.
#include <filesystem>
#include <string>

#include "core/json.h"

struct Cancellation {
  std::filesystem::path folder; ///< where the cancellation is filed, as save_document answers
  std::string number;           ///< its number, "ST-2027-001"
};

/// Files the cancellation of the invoice at `invoice_json` (a project file inside Kunden, as
/// file_inside_kunden gives it). Throws std::invalid_argument (German, nothing filed) for a file
/// that is no invoice, a cancellation, or an invoice cancelled before; what saving throws
/// otherwise.
Cancellation cancel_invoice(const std::filesystem::path &invoice_json);
