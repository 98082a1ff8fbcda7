#pragma once
// Countries as customers' and the company's records name them: one table of German and English
// names with their ISO 3166 code, membership of the EU, and the German name an address prints.
// The code is derived from the country field whenever it is needed and never stored.
#include <optional>
#include <string>
#include <string_view>

/// The ISO 3166 code for a country as users type it ("Deutschland", "österreich", "Austria",
/// "AT"; case, dots and spaces around ignored); empty text gives "DE"; nullopt for a name the
/// table does not know.
std::optional<std::string> country_code(std::string_view name);

/// Whether `code` (ISO 3166, "AT") is a member state of the European Union.
bool eu_member(std::string_view code);

/// The last line of an address in country `name`: nothing at home (Deutschland, Germany, DE or
/// no country), else the country's German name in capitals ("ÖSTERREICH" for "Austria"); a
/// name the table does not know prints as typed, in capitals.
std::string country_line(std::string_view name);
