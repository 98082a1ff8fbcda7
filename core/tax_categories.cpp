/*
 * Keeps the texts and rules of each VAT category in one table and finds categories by enum value,
 * by code or from a customer record. The enum value is the row index in both directions, so
 * lookups need no further mapping. The proposal depends on the small-business flag first, then the
 * country, then the VAT id; it never gives reverse charge, which has to be chosen by code.
 */
#include "core/tax_categories.h"

#include "core/countries.h"
#include "core/record.h"

namespace {

// Rows must stand in the order of the TaxCategory enumerators. A row inserted or moved on one side
// only would give documents the wrong tax text without a compile error.
constexpr TaxCategoryInfo CATEGORIES[] = {
    {"S", true, "", "19 % MwSt", "", "", false},
    {"E", false, "Gemäß §19 UStG wird keine Umsatzsteuer berechnet.",
     "ohne MwSt (Kleinunternehmer, § 19 UStG)",
     "Kein Ausweis von Umsatzsteuer, da Kleinunternehmer gemäß § 19 UStG", "", false},
    {"K", false, "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1b i. V. m. § 6a UStG)",
     "steuerfreie innergemeinschaftliche Lieferung (EU, mit USt-IdNr.)",
     "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1b i. V. m. § 6a UStG)", "VATEX-EU-IC",
     true},
    {"AE", false,
     "Steuerschuldnerschaft des Leistungsempfängers (§ 14a Abs. 1 UStG, Art. 196 MwStSystRL)",
     "Steuerschuldnerschaft des Leistungsempfängers (Leistung in die EU)",
     "Steuerschuldnerschaft des Leistungsempfängers (§ 14a Abs. 1 UStG, Art. 196 MwStSystRL)",
     "VATEX-EU-AE", true},
    {"G", false, "Steuerfreie Ausfuhrlieferung (§ 4 Nr. 1a i. V. m. § 6 UStG)",
     "steuerfreie Ausfuhrlieferung (außerhalb der EU)",
     "Steuerfreie Ausfuhrlieferung (§ 4 Nr. 1a i. V. m. § 6 UStG)", "VATEX-EU-G", false},
};

// Returns a view into its argument, so the text passed in must outlive the result.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

const TaxCategoryInfo &tax_category_info(TaxCategory category) {
  return CATEGORIES[static_cast<int>(category)];
}

std::optional<TaxCategory> tax_category_of(std::string_view code) {
  std::string key(trimmed(code));
  for (char &c : key)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  // The whole key must match, so "SE" finds neither S nor E. A match at index 2 is K,
  // intra_eu_supply.
  for (std::size_t i = 0; i < std::size(CATEGORIES); ++i)
    if (key == CATEGORIES[i].code)
      return static_cast<TaxCategory>(i);
  return std::nullopt;
}

TaxCategory proposed_tax_category(const json &customer, bool small_business) {
  if (small_business)
    return TaxCategory::small_business;
  const json &country = member(customer, "country");
  // A country that is no text is looked up as an empty name.
  const auto code = country_code(country.is_string() ? country.get<std::string>() : "");
  if (!code || *code == "DE")
    return TaxCategory::standard;
  // Decided before the VAT id is looked at, so a Swiss customer with an id still gets the export
  // category.
  if (!eu_member(*code))
    return TaxCategory::export_outside_eu;
  const json &vat_id = member(customer, "vat_id");
  // An id of blanks counts as none, and the customer then falls through to the standard rate.
  if (vat_id.is_string() && !trimmed(vat_id.get<std::string>()).empty())
    return TaxCategory::intra_eu_supply;
  return TaxCategory::standard;
}
