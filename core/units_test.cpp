/*
 * Runs the unit table and the quantity reader over tables of inputs. unit_code and known_unit are
 * checked side by side on the same text, since the code C62 alone does not say why it was chosen.
 */
#include "core/units.h"

#include <gtest/gtest.h>

namespace {

TEST(Units, EveryUnitOfTheTableHasItsCodeAndAnyOtherIsOne) {
  struct Case {
    const char *unit, *code;
    bool known;
  };
  // "mm" and "hh" begin with a known unit and must not match it, as whole keys are compared.
  // "STÜCK" needs its umlaut folded along with the ASCII letters.
  const Case cases[] = {
      {"h", "HUR", true},         {"Std.", "HUR", true},    {"std", "HUR", true},
      {" Stunden ", "HUR", true}, {"Stk", "H87", true},     {"Stk.", "H87", true},
      {"Stück", "H87", true},     {"STÜCK", "H87", true},   {"", "H87", true},
      {"pauschal", "LS", true},   {"Pauschal", "LS", true}, {"min", "MIN", true},
      {"kg", "KGM", true},        {"g", "GRM", true},       {"m", "MTR", true},
      {"m²", "MTK", true},        {"l", "LTR", true},       {"Rolle", "C62", false},
      {"Satz", "C62", false},     {"mm", "C62", false},     {"hh", "C62", false},
      {".", "C62", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(unit_code(c.unit), c.code);
    EXPECT_EQ(known_unit(c.unit), c.known);
  }
}

TEST(Units, QuantityIsANumberWithItsUnitBesideOrInsideOlderText) {
  struct Case {
    json qty, unit;
    std::optional<double> number;
    const char *read_unit;
    bool in_text;
  };
  // json() is null, which reads like a missing quantity or unit. "4 Stk" with "Stk" beside it
  // still counts as older text, so in_text is true although the unit came from its own member. In
  // the last row a boolean is no quantity, and the numeric unit is ignored.
  const Case cases[] = {
      {2.5, "h", 2.5, "h", false},
      {3, json(), 3, "", false},
      {1, " pauschal ", 1, "pauschal", false},
      {"2.5", "kg", 2.5, "kg", false},
      {"2,5", json(), 2.5, "", false},
      // As the Kalkulator filed positions before the unit had a member of its own.
      {"2,5 h", json(), 2.5, "h", true},
      {"1 pauschal", json(), 1, "pauschal", true},
      {" 12 Stück ", json(), 12, "Stück", true},
      {"0,75 m²", json(), 0.75, "m²", true},
      {"4 Stk", "Stk", 4, "Stk", true},
      {"ein Satz", json(), std::nullopt, "", false},
      {"ca. 3", json(), std::nullopt, "", false},
      {"2,5,1 h", json(), std::nullopt, "", false},
      {",5", json(), std::nullopt, "", false},
      {"", json(), std::nullopt, "", false},
      {json(), json(), std::nullopt, "", false},
      {true, 3, std::nullopt, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.qty.dump());
    const Quantity q = read_quantity(c.qty, c.unit);
    EXPECT_EQ(q.number, c.number);
    EXPECT_EQ(q.unit, c.read_unit);
    EXPECT_EQ(q.unit_in_text, c.in_text);
  }
}

} // namespace
