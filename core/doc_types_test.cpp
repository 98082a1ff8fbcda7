/*
 * Compares what doc_type_info returns with a full set of expected texts, for the three known types
 * and for names that must fall back. The expected values are written out here and not taken from
 * the table under test, so a changed text in the table fails the test.
 */
#include "core/doc_types.h"

#include <gtest/gtest.h>

namespace {

TEST(DocTypes, KnownTypesAndFallback) {
  struct Case {
    std::string type;
    DocTypeInfo expected;
  };
  // Nothing is trimmed: " rechnung" with its leading space is an unknown type. In the last case
  // the byte FF is not UTF-8, so the title shows U+FFFD in its place while the label keeps the
  // byte itself.
  const Case cases[] = {
      {"angebot",
       {"ANG", "ANGEBOT", "Gerne unterbreiten wir Ihnen folgendes Angebot:", true, "",
        "Gesamtsumme:", "Angebot"}},
      {"rechnung",
       {"RE", "RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "Zahlbar sofort ohne Abzug.",
        "Gesamtbetrag:", "Rechnung"}},
      {"lieferschein",
       {"LS", "LIEFERSCHEIN", "Hier erhalten Sie Ihre Lieferung.", false, "",
        "Gesamtbetrag:", "Lieferschein"}},
      // The comparison is exact: a capital letter makes an unknown type.
      {"Angebot",
       {"DOC", "ANGEBOT", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:", "Angebot"}},
      {"gutschrift",
       {"DOC", "GUTSCHRIFT", "Vielen Dank für Ihren Auftrag.", true, "",
        "Gesamtbetrag:", "gutschrift"}},
      // Full Unicode upper-casing, not byte-wise ASCII.
      {"maßänderung",
       {"DOC", "MASSÄNDERUNG", "Vielen Dank für Ihren Auftrag.", true, "",
        "Gesamtbetrag:", "maßänderung"}},
      {"", {"DOC", "", "Vielen Dank für Ihren Auftrag.", true, "", "Gesamtbetrag:", ""}},
      {" rechnung",
       {"DOC", " RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "",
        "Gesamtbetrag:", " rechnung"}},
      {"a\xFFz",
       {"DOC", "A\xEF\xBF\xBDZ", "Vielen Dank für Ihren Auftrag.", true, "",
        "Gesamtbetrag:", "a\xFFz"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    const DocTypeInfo info = doc_type_info(c.type);
    // Compared member by member, so a failure names the text that differs.
    EXPECT_EQ(info.prefix, c.expected.prefix);
    EXPECT_EQ(info.title, c.expected.title);
    EXPECT_EQ(info.opening, c.expected.opening);
    EXPECT_EQ(info.priced, c.expected.priced);
    EXPECT_EQ(info.payment_line, c.expected.payment_line);
    EXPECT_EQ(info.total_label, c.expected.total_label);
    EXPECT_EQ(info.label, c.expected.label);
  }
}

} // namespace
