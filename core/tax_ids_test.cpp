/*
 * Holds the VAT id and Leitweg-ID checks to tables of sample ids, where an empty answer means the
 * id is accepted and any other answer is a German sentence. Valid ids must give exactly the empty
 * string, while bad ones are matched by a fragment of the sentence, so the rest of the wording may
 * change.
 */
#include "core/tax_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(VatIds, ValidIdsOfEveryFormAndCheckDigitPass) {
  const char *valid[] = {
      "DE136695976",   "DE129430206",    "DE815243055",          "de 811 167 738", "DE-136.695.976",
      "ATU13585627",   "AT U13585627",   "CHE-109.910.570 MWST", "CHE100155212",   "FRXX123456789",
      "FR40123456789", "NL123456789B01", "IT12345678901",        "EL123456789",    "ESX1234567X",
      "IE1234567WA",   "SE123456789001", "XI123456789",          "GB123456789",    "NO123456789MVA",
      "BE0123456789",  "PL1234567890",   "DK12345678",           "RO1234",
  };
  for (const char *id : valid) {
    SCOPED_TRACE(id);
    EXPECT_EQ(vat_id_problem(id), "");
  }
  EXPECT_EQ(normalized_vat_id("de 136.695-976"), "DE136695976");
  EXPECT_EQ(normalized_vat_id("CHE-109.910.570 MWST"), "CHE109910570MWST");
}

TEST(VatIds, InvalidIdsSayWhatIsWrong) {
  struct Case {
    const char *id, *problem;
  };
  // DE136695976 is valid: MOD 11,10 over 13669597 ends with a remainder of 5, and 11 - 5 gives the
  // check digit 6. The first and third rows change that last digit to 8 or swap the last two
  // digits, so the form is still right and only the check fails.
  const Case cases[] = {
      // The German MOD 11,10 check digit, and the Austrian and Swiss ones.
      {"DE136695978", "die Prüfziffer stimmt nicht"},
      {"DE123456789", "die Prüfziffer stimmt nicht"},
      {"DE136695967", "die Prüfziffer stimmt nicht"},
      {"ATU13585626", "die Prüfziffer stimmt nicht"},
      {"CHE100155211", "die Prüfziffer stimmt nicht"},
      {"DE13669597", "nicht die Form einer DE-USt-IdNr."},
      {"DE1366959761", "nicht die Form einer DE-USt-IdNr."},
      {"DE13669597X", "nicht die Form einer DE-USt-IdNr."},
      {"AT13585627", "nicht die Form einer AT-USt-IdNr."},
      {"NL123456789", "nicht die Form einer NL-USt-IdNr."},
      {"SE123456789002", "nicht die Form einer SE-USt-IdNr."},
      {"GR123456789", "keinem bekannten Ländercode"},
      {"136695976", "keinem bekannten Ländercode"},
      {"US123456789", "keinem bekannten Ländercode"},
      {" ", "ist leer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const std::string problem = vat_id_problem(c.id);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    // The message must quote the id as it was before normalizing; for the blank id this only asks
    // that the sentence contains a space.
    EXPECT_NE(problem.find(c.id), std::string::npos) << "names the id as typed: " << problem;
  }
}

TEST(VatIds, TheCountryIsTheOneOfThePrefix) {
  const std::pair<const char *, const char *> cases[] = {
      {"DE136695976", "DE"}, {"ATU13585627", "AT"},  {"EL123456789", "GR"},
      {"XI123456789", "GB"}, {"CHE109910570", "CH"}, {"123", ""},
  };
  for (const auto &[id, country] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(vat_id_country(id), country);
  }
}

TEST(LeitwegIds, FormAndCheckDigits) {
  for (const char *id :
       {"04011000-1234512345-06", "991-33333TEST-33", "992-90009-96", " 991-33333test-33 "}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(leitweg_id_problem(id), "");
  }
  EXPECT_EQ(normalized_leitweg_id(" 991-33333test-33 "), "991-33333TEST-33");
  // The first row is a valid id from above with 06 turned into 07, so only the check digits fail.
  // The others break the form; an empty id counts as a form error here, whereas a blank VAT id has
  // a message of its own.
  const std::pair<const char *, const char *> bad[] = {
      {"04011000-1234512345-07", "die Prüfziffer stimmt nicht"},
      {"04011000-1234512345", "nicht die Form"},
      {"0-12345-06", "nicht die Form"},
      {"04011000_1234512345_06", "nicht die Form"},
      {"", "nicht die Form"},
  };
  for (const auto &[id, problem] : bad) {
    SCOPED_TRACE(id);
    EXPECT_NE(leitweg_id_problem(id).find(problem), std::string::npos) << leitweg_id_problem(id);
  }
}

} // namespace
