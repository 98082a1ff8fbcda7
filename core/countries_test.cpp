/*
 * Runs a table of typed names through country_code and country_line together, so that code and
 * printed line cannot drift apart, and then checks EU membership code by code.
 */
#include "core/countries.h"

#include <gtest/gtest.h>

namespace {

TEST(Countries, NamesInGermanOrEnglishAndCodesBecomeTheCodeAndTheLineAnAddressPrints) {
  struct Case {
    const char *name;
    // Empty means that the name is unknown; its line is then the typed text in capitals.
    std::optional<std::string> code;
    const char *line;
  };
  // The rows cover each folding step: blanks, case, umlauts, a doubled space and dots. The unknown
  // names show that capitals are made without the table, "Straße" becoming "STRASSE".
  const Case cases[] = {
      {"", "DE", ""},
      {"  ", "DE", ""},
      {"Deutschland", "DE", ""},
      {" deutschland ", "DE", ""},
      {"Germany", "DE", ""},
      {"DE", "DE", ""},
      {"de", "DE", ""},
      {"Österreich", "AT", "ÖSTERREICH"},
      {"ÖSTERREICH", "AT", "ÖSTERREICH"},
      {"Austria", "AT", "ÖSTERREICH"},
      {"at", "AT", "ÖSTERREICH"},
      {"Schweiz", "CH", "SCHWEIZ"},
      {"Switzerland", "CH", "SCHWEIZ"},
      {"NL", "NL", "NIEDERLANDE"},
      {"The Netherlands", "NL", "NIEDERLANDE"},
      {"Dänemark", "DK", "DÄNEMARK"},
      {"Czech  Republic", "CZ", "TSCHECHIEN"},
      {"Romania", "RO", "RUMÄNIEN"},
      {"Norway", "NO", "NORWEGEN"},
      {"Großbritannien", "GB", "VEREINIGTES KÖNIGREICH"},
      {"United Kingdom", "GB", "VEREINIGTES KÖNIGREICH"},
      {"U.S.A.", "US", "VEREINIGTE STAATEN"},
      {"United States", "US", "VEREINIGTE STAATEN"},
      {"Atlantis", std::nullopt, "ATLANTIS"},
      {" Süd-Tirolé ", std::nullopt, "SÜD-TIROLÉ"},
      {"Straße", std::nullopt, "STRASSE"},
      {"XX", std::nullopt, "XX"},
  };
  for (const Case &c : cases) {
    // Names the failing row in the output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(country_code(c.name), c.code);
    EXPECT_EQ(country_line(c.name), c.line);
  }
}

TEST(Countries, TheEuropeanUnionIsItsTwentySevenMembers) {
  int members = 0;
  for (const char *code :
       {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GR", "HR", "HU",
        "IE", "IT", "LT", "LU", "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(eu_member(code));
    // A code must also be accepted as a typed name and come back unchanged.
    EXPECT_EQ(country_code(code), code);
    ++members;
  }
  EXPECT_EQ(members, 27);
  // Known countries outside the union, an unknown code and empty text are all refused; empty text
  // is not taken for Germany here.
  for (const char *code : {"CH", "GB", "US", "NO", "IS", "LI", "TR", "XX", ""}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(eu_member(code));
  }
}

} // namespace
