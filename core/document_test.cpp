/*
 * Checks read_document and negated_content against each other: an invoice and the cancellation
 * built from it must come out as exact opposites, cent for cent. The tables feed small project and
 * content objects through these calls and compare the derived amounts, the cancelled invoice with
 * the service date taken from it, and the tax category with the problems it can cause. Checks that
 * guard a dereference or an index use ASSERT, which ends the test; the others use EXPECT, so the
 * remaining rows still run.
 */
#include "core/document.h"

#include <gtest/gtest.h>

namespace {

// Project data shared by the tests. The cancels_ members are present even when it is read as a
// "rechnung", where they must have no effect.
json cancellation_project() {
  return {{"number", "ST-2027-001"},
          {"date", "2027-02-10"},
          {"cancels_number", "RE-2027-004"},
          {"cancels_date", "2027-01-02"}};
}

// Worked amounts: 10 % of 10.05 is 1005 × 10 / 100 = 100.5 cents, rounded to 101, leaving 904; 19
// % of 904 is 171.76, so 172, and 904 + 172 = 1076. For the cancellation, -100.5 must become -101.
// The clip's 50 cents give 9.5 cents of tax, so 10, and 25 % of 6 cents is 1.5, so 2.
TEST(CancellationFigures, AreTheInvoicesNegatedToTheCent) {
  struct Case {
    const char *name;
    json content;
  };
  // Derived amounts that fall on half a cent: rounding half to even, or towards zero, would
  // give a cancellation one cent off its invoice.
  const Case cases[] = {
      {"discount and 19 %",
       {{"items", {{{"name", "Halter"}, {"qty", 4}, {"price", 12.5}, {"total", 50}}}},
        {"subTotal", 80},
        {"discountPercent", 10},
        {"netTotal", 72},
        {"tax", true},
        {"total", 85.68}}},
      {"discount of half a cent",
       {{"items", {{{"name", "Schraube"}, {"qty", 1}, {"price", 10.05}, {"total", 10.05}}}},
        {"subTotal", 10.05},
        {"discountPercent", 10},
        {"netTotal", 9.04},
        {"tax", true},
        {"total", 10.76}}},
      {"tax of half a cent",
       {{"items", {{{"name", "Clip"}, {"qty", 1}, {"price", 0.5}, {"total", 0.5}}}},
        {"subTotal", 0.5},
        {"tax", true},
        {"total", 0.6}}},
      {"fractional percentage, small business",
       {{"items", {{{"name", "Teil"}, {"qty", 3}, {"price", 0.02}, {"total", 0.06}}}},
        {"subTotal", 0.06},
        {"discountPercent", 25},
        {"total", 0.05}}},
      {"tax on the subtotal when no net is sent",
       {{"items", {{{"name", "Druck"}, {"qty", 1}, {"price", 0.5}, {"total", 0.5}}}},
        {"subTotal", 0.5},
        {"discountPercent", 12.5},
        {"tax", true},
        {"total", 0.55}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Document invoice = read_document("rechnung", cancellation_project(), c.content, 0);
    const Document cancel =
        read_document(CANCELLATION_DOC_TYPE, cancellation_project(), negated_content(c.content), 0);
    ASSERT_TRUE(invoice.figures && cancel.figures);
    const DocumentFigures &i = *invoice.figures, &s = *cancel.figures;
    // Zero equals its own negation, so a row whose discount and tax were both 0 would pass without
    // testing any rounding.
    EXPECT_NE(i.discount + i.tax, 0) << "the case derives nothing";
    EXPECT_EQ(s.subtotal.cents, -i.subtotal.cents);
    EXPECT_EQ(s.discount, -i.discount);
    EXPECT_EQ(s.discounted, -i.discounted);
    EXPECT_EQ(s.tax_base.cents, -i.tax_base.cents);
    EXPECT_EQ(s.tax, -i.tax);
    EXPECT_EQ(s.total.cents, -i.total.cents);
    EXPECT_EQ(s.taxed, i.taxed);
    EXPECT_EQ(s.discount_percent, i.discount_percent);
    ASSERT_EQ(cancel.items.size(), invoice.items.size());
    for (std::size_t k = 0; k < invoice.items.size(); ++k) {
      EXPECT_EQ(cancel.items[k].price->cents, -invoice.items[k].price->cents);
      EXPECT_EQ(cancel.items[k].total->cents, -invoice.items[k].total->cents);
      // The sign sits on price and total alone: 4 × -12.50 is -50.00, while negating the quantity
      // as well would turn the product positive again.
      EXPECT_EQ(cancel.items[k].qty, invoice.items[k].qty);
    }
    // Nothing to pay: no terms, no due date, whatever the days to pay.
    const Document later = read_document(CANCELLATION_DOC_TYPE, cancellation_project(),
                                         negated_content(c.content), 14);
    EXPECT_EQ(later.payment_terms, "");
    EXPECT_FALSE(later.due);
  }
}

// A cancelled day that can be read does two jobs: it is kept in the reference and, where the
// project has no service_date, becomes a one-day service period. A date that cannot be read leaves
// both unset without an exception.
TEST(CancellationReference, ReadsTheCancelledInvoiceAndItsDay) {
  struct Case {
    const char *name;
    json number, date;
    std::string expected_number;
    std::optional<Date> expected_date;
  };
  // The day may be written without leading zeros ("2027-1-2"), and an invoice number that arrives
  // as a JSON number is kept as its text, 4 as "4".
  const Case cases[] = {
      {"number and ISO day", "RE-2027-004", "2027-01-02", "RE-2027-004", Date{2027, 1, 2}},
      {"a German date is no ISO day", "RE-2027-004", "02.01.2027", "RE-2027-004", std::nullopt},
      {"a day that does not exist", "RE-2027-004", "2027-02-30", "RE-2027-004", std::nullopt},
      {"a number for a date", "RE-2027-004", 20270102, "RE-2027-004", std::nullopt},
      {"empty date", "RE-2027-004", "", "RE-2027-004", std::nullopt},
      {"absent", nullptr, nullptr, "", std::nullopt},
      {"a number as number", 4, "2027-1-2", "4", Date{2027, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    json project = {{"number", "ST-2027-001"}, {"date", "2027-02-10"}};
    // Null members are left out rather than stored, so the row tests a missing key and not a key
    // holding null.
    if (!c.number.is_null())
      project["cancels_number"] = c.number;
    if (!c.date.is_null())
      project["cancels_date"] = c.date;
    const Document doc = read_document(CANCELLATION_DOC_TYPE, project, json::object(), 0);
    // Set for the type alone: even the row with neither member has a reference, with its date
    // unset.
    ASSERT_TRUE(doc.cancels);
    EXPECT_EQ(doc.cancels->number, c.expected_number);
    EXPECT_EQ(doc.cancels->date, c.expected_date);
    // Without a service date of its own it was rendered on the cancelled invoice's day.
    if (c.expected_date) {
      ASSERT_TRUE(doc.service);
      EXPECT_EQ(doc.service->from, *c.expected_date);
      EXPECT_TRUE(doc.service->single_day());
    } else {
      EXPECT_FALSE(doc.service);
    }
  }

  // A service date of the project's own wins over the cancelled invoice's day, 2027-01-02 in the
  // shared project.
  json own_service = cancellation_project();
  own_service["service_date"] = "2026-12-01/2026-12-15";
  const Document period = read_document(CANCELLATION_DOC_TYPE, own_service, json::object(), 0);
  ASSERT_TRUE(period.service);
  EXPECT_EQ(period.service->from, (Date{2026, 12, 1}));
  EXPECT_EQ(period.service->to, (Date{2026, 12, 15}));

  // Only a cancellation names what it cancels.
  const Document invoice = read_document("rechnung", cancellation_project(), json::object(), 0);
  EXPECT_FALSE(invoice.cancels);
  // The project still carries cancels_date, so this shows that the fallback to that day belongs to
  // cancellations and leaves an invoice without a service period.
  EXPECT_FALSE(invoice.service);
}

TEST(DocumentTax, TheCategoryDecidesTheTaxAndFilesWithoutOneKeepTheirTaxFlag) {
  // 100 € net; 19 % is 19 €.
  const auto content = [](bool tax) {
    // No netTotal is sent, so the tax base falls back to the subtotal, 10000 cents. The total
    // follows the flag, which leaves the category as the one thing that can disagree.
    return json{{"items", {{{"name", "Teil"}, {"qty", 1}, {"price", 100}, {"total", 100}}}},
                {"subTotal", 100},
                {"tax", tax},
                {"total", tax ? 119 : 100}};
  };
  struct Case {
    const char *name;
    json category;
    bool tax;
    std::optional<TaxCategory> read; // none: a problem
    const char *problem = "";
  };
  const Case cases[] = {
      {"absent, taxed", json(), true, TaxCategory::standard},
      {"absent, untaxed", json(), false, TaxCategory::small_business},
      {"empty text", "", true, TaxCategory::standard},
      {"S", "S", true, TaxCategory::standard},
      {"E", "E", false, TaxCategory::small_business},
      {"K", "K", false, TaxCategory::intra_eu_supply},
      {"AE", "AE", false, TaxCategory::reverse_charge},
      {"G", "G", false, TaxCategory::export_outside_eu},
      {"K with tax", "K", true, std::nullopt, "berechnet keine Umsatzsteuer"},
      {"S without tax", "S", false, std::nullopt, "verlangt Umsatzsteuer"},
      {"unknown", "Z", false, std::nullopt, "„Z“ ist unbekannt"},
      {"no text", 3, false, std::nullopt, "kein Text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    json project = {{"number", "RE-2027-001"}, {"date", "2027-01-05"}};
    if (!c.category.is_null())
      project["tax_category"] = c.category;
    const Document doc = read_document("rechnung", project, content(c.tax), 0);
    if (!c.read) {
      EXPECT_FALSE(doc.figures);
      // Exactly one: the amounts are all numbers, so only the category can add a problem.
      ASSERT_EQ(doc.problems.size(), 1u);
      EXPECT_NE(doc.problems[0].find(c.problem), std::string::npos) << doc.problems[0];
      EXPECT_THROW(doc.checked_figures(), std::invalid_argument);
      // These rows have no figures, so the checks below would have nothing to read.
      continue;
    }
    ASSERT_TRUE(doc.figures) << ::testing::PrintToString(doc.problems);
    EXPECT_EQ(doc.figures->category, *c.read);
    // In the accepted rows the category and the flag agree, so the flag serves as the expected
    // value.
    EXPECT_EQ(doc.figures->taxed, c.tax);
    EXPECT_EQ(doc.figures->tax, c.tax ? 1900 : 0);
    // Taxed, this is the tax base; untaxed, the total. Both are 10000 cents here, so the 119 €
    // must not show up as the listed net.
    EXPECT_EQ(doc.figures->listed_net(), 10000);
    // A cancellation copies its invoice's project data, the category with it.
    json cancelling = project;
    // A category the project does not name has to be derived again from "tax", which negating the
    // content must leave alone.
    cancelling["cancels_number"] = "RE-2027-001";
    const Document cancellation =
        read_document(CANCELLATION_DOC_TYPE, cancelling, negated_content(content(c.tax)), 0);
    ASSERT_TRUE(cancellation.figures);
    EXPECT_EQ(cancellation.figures->category, *c.read);
  }
  // A delivery note has no figures and so no category to disagree with.
  json project = {{"tax_category", "Z"}};
  // The same "Z" is a problem on an invoice; here it must leave the list empty.
  EXPECT_TRUE(read_document("lieferschein", project, content(true), 0).problems.empty());
}

} // namespace
