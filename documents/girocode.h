#pragma once
// The GiroCode (EPC069-12) of an invoice: the text a banking app reads to fill in a transfer.
#include <optional>
#include <string>

#include "core/json.h"

/// Payload version 002, UTF-8, SCT: BIC (may be empty), the company name (at most 70
/// characters), the IBAN without spaces, "EUR" and the total with a point, the invoice number
/// as remittance text (at most 140 characters); lines joined by LF. nullopt when the company
/// has no valid IBAN or the total is not between 0.01 and 999999999.99 EUR. Never throws.
std::optional<std::string> girocode_payload(const json &company, const std::string &number,
                                            double total);
