#include "filing/folders.h"

#include <ctime>
#include <fmt/core.h>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

const json mueller = {
    {"customer_number", "KD-10001"}, {"lastname", "Müller"}, {"firstname", "Hans"}};

} // namespace

TEST(SafeName, KeepsLettersNumbersSpaceDashUnderscoreOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Dr. Müller & Söhne GmbH", "Dr Müller  Söhne GmbH"},
      {"...", "Unbenannt"},
      {" . . ", "Unbenannt"},
      {"", "Unbenannt"},
      {"Müller\u00A0GmbH", "MüllerGmbH"}, // no-break space is not the plain space
      {"Gehäuse v2.1", "Gehäuse v21"},
      {"Cafe\u0301 Straße", "Cafe Straße"}, // the combining accent goes, ß stays
      {"  a   b  ", "a   b"},               // only the ends are trimmed
      {"_-x-_", "_-x-_"},
      {"a/b\\c:d*e?f\"g<h>|i", "abcdefghi"},
      {"Tab\there\nx\r", "Tabherex"},
      {"日本 ٣ ½ Ⅻ", "日本 ٣ ½ Ⅻ"}, // letters and numbers of every script
      {"€ 5 ©", "5"},
      {"😀Ok", "Ok"},
      {"a\xffz\xc3", "az"},   // bytes that are not UTF-8 are dropped
      {"x\xc0\xafy", "xy"},   // an overlong "/" is no slash
      {"\xed\xa0\x80z", "z"}, // nor is an encoded surrogate a character
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(get_safe_name(c.in), c.out);
  }
}

TEST(CustomerFolder, NameIsNumberAndSafeNamePart) {
  struct Case {
    json record;
    std::string folder;
  };
  const Case cases[] = {
      {mueller, "KD-10001_Müller_Hans"},
      // A person name that filters to nothing still wins over the company.
      {{{"customer_number", "KD-1"}, {"lastname", "..."}, {"firstname", ""}, {"company", "ACME"}},
       "KD-1_Unbenannt"},
      {{{"customer_number", "KD-1"}, {"lastname", ""}, {"firstname", "Hans"}}, "KD-1_Hans"},
      {{{"customer_number", "KD-1"}, {"lastname", "Müller"}, {"firstname", nullptr}},
       "KD-1_Müller"},
      {{{"customer_number", "KD-1"}, {"lastname", ""}, {"firstname", ""}, {"company", "ACME Ltd."}},
       "KD-1_ACME Ltd"},
      {{{"customer_number", "KD-1"}, {"lastname", nullptr}, {"company", "ACME"}}, "KD-1_ACME"},
      {{{"customer_number", "KD-1"}, {"lastname", "_"}, {"firstname", "_"}, {"company", "ACME"}},
       "KD-1_ACME"},
      {{{"customer_number", "KD-1"}, {"company", ""}}, "KD-1_Unbenannt"},
      {{{"customer_number", "KD-1"}, {"company", nullptr}}, "KD-1_Unbenannt"},
      {{{"customer_number", "KD-1"}}, "KD-1_Unbenannt"},
      // The number goes in unchanged, not through the safe-name filter.
      {{{"customer_number", "KD 1.0 & Co"}, {"company", "X"}}, "KD 1.0 & Co_X"},
      {{{"customer_number", "..x"}, {"company", "X"}}, "..x_X"},
      // Without a number the number part is empty text, here and in the load dialog.
      {{{"customer_number", nullptr}, {"company", "X"}}, "_X"},
      {{{"company", "X"}}, "_X"},
      {{{"customer_number", 5}, {"company", "X"}}, "5_X"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.record.dump());
    EXPECT_EQ(customer_folder_name(c.record), c.folder);
  }
}

TEST(CustomerFolder, RefusesNumbersThatWouldLeaveKunden) {
  const json numbers[] = {"KD/1",   "..",     ".",        "KD\\1", "/",           "KD\n1",
                          "KD\x01", "KD\x7f", "KD\u0085", true,    json::array(), json::object()};
  for (const auto &number : numbers) {
    SCOPED_TRACE(number.dump());
    json record = mueller;
    record["customer_number"] = number;
    EXPECT_THROW(customer_folder_name(record), std::invalid_argument);
  }
  EXPECT_THROW(customer_folder_name("KD-1"), std::invalid_argument);
}

TEST(CustomerFolder, MakesTheMonthFolderAndReturnsItRelative) {
  ScopedWorkdir dir;
  const fs::path expected =
      fs::path("Kunden") / "KD-10001_Müller_Hans" / this_year() / this_month();
  EXPECT_EQ(ensure_customer_folders(mueller), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(ensure_customer_folders(mueller), expected); // found, nothing new
}

TEST(CustomerFolder, BadNumberMakesNoFolderAtAll) {
  ScopedWorkdir dir;
  json record = mueller;
  record["customer_number"] = "../../ausserhalb";
  EXPECT_THROW(ensure_customer_folders(record), std::invalid_argument);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CustomerFolder, FileSystemFailureIsPassedOn) {
  ScopedWorkdir dir;
  std::ofstream("Kunden") << "kein Ordner";
  EXPECT_THROW(ensure_customer_folders(mueller), fs::filesystem_error);
}
