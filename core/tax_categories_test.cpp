/*
 * Checks the lookup of VAT categories by code and the category proposed for a customer. Both tests
 * run through tables; the first also sends each found category back through its own code, which
 * ties the order of the enum to the order of the category table.
 */
#include "core/tax_categories.h"

#include <gtest/gtest.h>

namespace {

TEST(TaxCategories, CodesAsTheProjectDataHoldsThem) {
  // Lower case and surrounding blanks are accepted, as in " ae ". "SE" consists of two valid codes
  // and must still be refused.
  const std::pair<const char *, std::optional<TaxCategory>> cases[] = {
      {"S", TaxCategory::standard},
      {"E", TaxCategory::small_business},
      {"K", TaxCategory::intra_eu_supply},
      {" ae ", TaxCategory::reverse_charge},
      {"g", TaxCategory::export_outside_eu},
      {"Z", std::nullopt},
      {"SE", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[code, category] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(tax_category_of(code), category);
    if (category) {
      // Round trip from category to code and back.
      EXPECT_EQ(tax_category_of(tax_category_info(*category).code), category);
    }
  }
  EXPECT_TRUE(tax_category_info(TaxCategory::standard).taxed);
  // Lists each category other than standard by hand; a new untaxed one has to be added here.
  for (TaxCategory exempt : {TaxCategory::small_business, TaxCategory::intra_eu_supply,
                             TaxCategory::reverse_charge, TaxCategory::export_outside_eu})
    EXPECT_FALSE(tax_category_info(exempt).taxed);
}

TEST(TaxCategories, TheProposalComesFromTheCustomersCountryAndVatId) {
  struct Case {
    const char *name;
    // Holds only the members that matter for the row; a missing one is part of what is tested.
    json customer;
    TaxCategory proposed;
  };
  // The rows cover each outcome: Germany stays at the standard rate despite a VAT id, an EU
  // country needs an id that is not blank, and a country outside the EU is an export with or
  // without one. Names in German or English and two-letter codes must lead to the same country.
  // Unknown names and values that are no text fall back to the standard rate.
  const Case cases[] = {
      {"in Germany",
       {{"country", "Deutschland"}, {"vat_id", "DE136695976"}},
       TaxCategory::standard},
      {"no country", {{"company", "X"}}, TaxCategory::standard},
      {"in Austria with a VAT id",
       {{"country", "Österreich"}, {"vat_id", "ATU13585627"}},
       TaxCategory::intra_eu_supply},
      {"in France, in English, with a VAT id",
       {{"country", "France"}, {"vat_id", "FRXX123456789"}},
       TaxCategory::intra_eu_supply},
      {"in Austria without a VAT id", {{"country", "AT"}, {"vat_id", " "}}, TaxCategory::standard},
      {"in Switzerland", {{"country", "Schweiz"}}, TaxCategory::export_outside_eu},
      {"in Switzerland with a VAT id",
       {{"country", "CH"}, {"vat_id", "CHE109910570"}},
       TaxCategory::export_outside_eu},
      {"in the United States", {{"country", "USA"}}, TaxCategory::export_outside_eu},
      {"in Norway", {{"country", "Norwegen"}}, TaxCategory::export_outside_eu},
      {"in a country nobody knows", {{"country", "Atlantis"}}, TaxCategory::standard},
      {"a country that is no text", {{"country", 7}}, TaxCategory::standard},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proposed_tax_category(c.customer, false), c.proposed);
    // Each row runs a second time with the flag set, since it must win over country and VAT id.
    EXPECT_EQ(proposed_tax_category(c.customer, true), TaxCategory::small_business)
        << "a small business charges no VAT anywhere";
  }
}

} // namespace
