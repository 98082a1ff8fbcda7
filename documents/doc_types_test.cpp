/*
 * Pins down the wording table and the rules for reading amounts. The first test compares whole
 * entries, for known types and for the fallback. The other three cover the possible outcomes of
 * read_amount: a value, the caller's default, or an exception that names the member.
 */
#include "documents/doc_types.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

TEST(DocTypes, KnownTypesAndFallback) {
  struct Case {
    std::string type;
    DocTypeInfo expected;
  };
  const Case cases[] = {
      {"angebot",
       {"ANG", "ANGEBOT", "Gerne unterbreiten wir Ihnen folgendes Angebot:", true, "",
        "Gesamtsumme:"}},
      {"rechnung",
       {"RE", "RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "Zahlbar sofort ohne Abzug.",
        "Gesamtbetrag:"}},
      {"lieferschein",
       {"LS", "LIEFERSCHEIN", "Hier erhalten Sie Ihre Lieferung.", false, "", "Gesamtbetrag:"}},
      // The comparison is exact: a capital letter makes an unknown type.
      {"Angebot", {"DOC", "ANGEBOT", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
      {"gutschrift",
       {"DOC", "GUTSCHRIFT", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
      // Full Unicode upper-casing, not byte-wise ASCII.
      {"maßänderung",
       {"DOC", "MASSÄNDERUNG", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
      {"", {"DOC", "", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
      {" rechnung",
       {"DOC", " RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
      {"a\xFFz",
       {"DOC", "A\xEF\xBF\xBDZ", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    const DocTypeInfo info = doc_type_info(c.type);
    // Compared field by field, so that a failure shows which one differs.
    EXPECT_EQ(info.prefix, c.expected.prefix);
    EXPECT_EQ(info.title, c.expected.title);
    EXPECT_EQ(info.opening, c.expected.opening);
    EXPECT_EQ(info.priced, c.expected.priced);
    EXPECT_EQ(info.payment_line, c.expected.payment_line);
    EXPECT_EQ(info.total_label, c.expected.total_label);
  }
}

TEST(DocTypes, ReadsAmountsFromNumbersTextAndBooleans) {
  struct Case {
    json value;
    double expected;
  };
  // The bare numbers cover the signed, unsigned and floating-point JSON types. The text rows cover
  // blanks at both ends, a leading plus, a point without digits on one side, and "1e-999", which
  // is too small for a double and reads as zero.
  const Case cases[] = {
      {12.5, 12.5},  {-3, -3},      {0, 0},           {json(7u), 7}, {"12.5", 12.5}, {" -3 ", -3},
      {"\t+4\n", 4}, {"1e3", 1000}, {"2.5E-1", 0.25}, {".5", 0.5},   {"5.", 5},      {"-.5e+1", -5},
      {"007", 7},    {"0.1", 0.1},  {"1e-999", 0},    {true, 1},     {false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.dump());
    // The default of 99 is no row's expected value, so falling back to it by mistake would fail
    // the test.
    EXPECT_DOUBLE_EQ(read_amount(json{{"price", c.value}}, "price", 99), c.expected);
  }
}

TEST(DocTypes, AbsentAmountTakesTheDefaultButNullFails) {
  EXPECT_EQ(read_amount(json::object(), "netTotal", 42.5), 42.5);
  EXPECT_EQ(read_amount(json{{"other", 1}}, "total", 0), 0);
  // A null member is present, so it is refused like any other non-number and the default is not
  // used.
  EXPECT_THROW(read_amount(json{{"total", nullptr}}, "total", 0), std::invalid_argument);
}

TEST(DocTypes, NonNumericAmountsFailNamingTheMember) {
  // The rows fail at different stages: blank text before the form check, most other text in it,
  // "1e999" only after conversion, and null, array and object by their type. The last row is a
  // JSON number that is not finite.
  const json cases[] = {"12,50",
                        "",
                        "   ",
                        "abc",
                        "inf",
                        "nan",
                        "1e",
                        "e5",
                        ".",
                        "+-1",
                        "1 2",
                        "0x10",
                        "1e999",
                        "1.2.3",
                        "١٢",
                        nullptr,
                        json::array(),
                        json::object({{"a", 1}}),
                        std::numeric_limits<double>::infinity()};
  for (const json &value : cases) {
    // JSON has no infinity, so the last row shows up as null in the trace.
    SCOPED_TRACE(value.dump());
    try {
      read_amount(json{{"subTotal", value}}, "subTotal", 0);
      // Reached only if nothing was thrown. The try block stands in for EXPECT_THROW because the
      // message is checked too, with the quotes around the key.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find("\"subTotal\""), std::string::npos) << e.what();
    }
  }
}

} // namespace
