#pragma once
// Identifiers a customer record carries for invoicing: the VAT identification number
// (USt-IdNr.) and the Leitweg-ID that public buyers in Germany route e-invoices by.
#include <string>
#include <string_view>

/// The VAT id as stored and printed: spaces, dots and hyphens dropped, letters in capitals
/// ("de 136 695 976" -> "DE136695976", "CHE-109.910.570 MWST" -> "CHE109910570MWST").
std::string normalized_vat_id(std::string_view text);

/// What is wrong with a VAT id, one German sentence; empty when its country prefix is known
/// (the EU's, "XI", and CHE, GB, NO), the rest has that country's form, and the check digit
/// holds where one is checked here: Germany (ISO 7064 MOD 11,10), Austria and Switzerland.
std::string vat_id_problem(std::string_view text);

/// The two letters a VAT id begins with, as ISO 3166 names the country ("EL" is Greece, "GR";
/// "XI" Northern Ireland, "GB"; "CHE" Switzerland, "CH"); empty when it begins with none.
std::string vat_id_country(std::string_view normalized);

/// The Leitweg-ID as stored: spaces around dropped, letters in capitals.
std::string normalized_leitweg_id(std::string_view text);

/// What is wrong with a Leitweg-ID, one German sentence; empty when it is a coarse address of
/// 2 to 12 digits, an optional fine address of up to 30 letters and digits, and two check
/// digits, joined by hyphens, whose ISO 7064 MOD 97-10 check holds.
std::string leitweg_id_problem(std::string_view text);
