/*
 * Checks girocode_payload byte for byte against a table of inputs, where nullopt stands for a
 * refusal. Two longer inputs follow the table, one for the cut of the remittance text and one for
 * the size limit of the whole payload.
 */
#include "documents/girocode.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The IBAN is written in groups of four, so each payload expected from this record also shows that
// the spaces are removed.
json company(const std::string &name, const std::string &bic = "BYLADEM1001") {
  return {{"company", name}, {"iban", "DE02 1203 0000 0000 2020 51"}, {"bic", bic}};
}

const std::string iban = "DE02120300000000202051";

TEST(GiroCode, PayloadBytes) {
  const std::string seventy(70, 'A');
  // 69 letters and one Ü make 70 characters but 71 bytes; a limit counted in bytes would cut the Ü
  // in half.
  std::string umlaut_seventy;
  for (int i = 0; i < 69; ++i)
    umlaut_seventy.push_back('x');
  umlaut_seventy.append("\u00DC");
  struct Case {
    std::string name;
    json company;
    std::string number;
    double total;
    std::optional<std::string> payload;
  };
  // The two rounding cases differ: 2.675 has no exact binary form and is stored slightly below,
  // hence 2.67, while 0.125 is an exact tie that goes to the even digit, hence 0.12. The refusals
  // at the end each break one condition and keep the others valid.
  const std::vector<Case> cases = {
      {"plain", company("Druckwerk"), "RE-2025-001", 12.5,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nDruckwerk\n" + iban + "\nEUR12.50\n\n\nRE-2025-001"},
      {"no BIC", company("Druckwerk", ""), "RE-1", 1,
       "BCD\n002\n1\nSCT\n\nDruckwerk\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"BIC in lower case with spaces", company("Druckwerk", "byla dem1 001"), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nDruckwerk\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"umlauts stay UTF-8", company("Müller & Söhne GbR"), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nMüller & Söhne GbR\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"70 characters kept", company(seventy), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\n" + seventy + "\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"71 cut to 70", company(seventy + "B"), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\n" + seventy + "\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"70 counts characters, not bytes", company(umlaut_seventy + "z"), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\n" + umlaut_seventy + "\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"a line break in the name", company("Druck\nwerk"), "RE-1", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nDruck werk\n" + iban + "\nEUR1.00\n\n\nRE-1"},
      {"no number: nothing after the amount", company("D"), "", 1,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nD\n" + iban + "\nEUR1.00"},
      {"rounded as printed: 2.675", company("D"), "R", 2.675,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nD\n" + iban + "\nEUR2.67\n\n\nR"},
      {"rounded as printed: 0.125", company("D"), "R", 0.125,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nD\n" + iban + "\nEUR0.12\n\n\nR"},
      {"smallest amount", company("D"), "R", 0.01,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nD\n" + iban + "\nEUR0.01\n\n\nR"},
      {"largest amount", company("D"), "R", 999999999.99,
       "BCD\n002\n1\nSCT\nBYLADEM1001\nD\n" + iban + "\nEUR999999999.99\n\n\nR"},
      {"above the largest", company("D"), "R", 1000000000, std::nullopt},
      {"zero", company("D"), "R", 0, std::nullopt},
      {"below a cent", company("D"), "R", 0.004, std::nullopt},
      {"negative", company("D"), "R", -5, std::nullopt},
      {"wrong IBAN check digits",
       {{"company", "D"}, {"iban", "DE03120300000000202051"}},
       "R",
       1,
       std::nullopt},
      {"no IBAN", {{"company", "D"}}, "R", 1, std::nullopt},
      {"no name", company(""), "R", 1, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(girocode_payload(c.company, c.number, c.total), c.payload);
  }
  const auto long_text = girocode_payload(company("D"), std::string(150, '9'), 1);
  // Stops here on nullopt, because the next line dereferences the result.
  ASSERT_TRUE(long_text);
  // The remittance text is the last line, so what follows the final line break must be exactly 140
  // of the 150 digits.
  EXPECT_EQ(long_text->substr(long_text->rfind('\n') + 1), std::string(140, '9'));
  std::string emoji;
  for (int i = 0; i < 70; ++i)
    emoji += "\U0001F600";
  // 280 bytes of name and a 140-character text exceed the 331 bytes of a code: the name yields.
  const auto wide = girocode_payload(company(emoji), std::string(140, '9'), 1);
  ASSERT_TRUE(wide);
  // Everything but the name takes 200 bytes here, which leaves 131: 32 emoji of four bytes fit,
  // for 328 bytes in total.
  EXPECT_LE(wide->size(), 331u);
}

} // namespace
