/*
 * Turns a customer record into a folder name and finds or makes that customer's folders under
 * Kunden. The two halves of the name are treated differently: number_name_part refuses a bad
 * number, while get_safe_name drops unsuitable characters from the name. customer_folder_name
 * joins them, and both ensure_customer_folders, which creates the month folder, and
 * project_start_folder, which only looks for existing customer folders, rely on it to arrive at
 * the same name.
 */
#include "filing/folders.h"

#include <ctime>
#include <fmt/core.h>
#include <stdexcept>
#include <unicode/uchar.h>

#include "core/record.h"
#include "core/utf8.h"

namespace {

bool is_kept(std::int32_t c) {
  if (c == ' ' || c == '-' || c == '_')
    return true;
  // Combining marks are neither letters nor numbers here, so an accent stored as a separate
  // character is lost.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::string trim_underscores(std::string text) {
  const auto first = text.find_first_not_of('_');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of('_') - first + 1);
}

// The test for a person name is made before the safe-name filter: "..." as last name is a name
// part of its own (which becomes "Unbenannt"), not a reason to fall back to the company.
std::string name_part(const json &customer) {
  // Trimming removes the joining "_" when one part is missing: "_Hans" becomes "Hans", and two
  // empty parts leave nothing.
  std::string person = trim_underscores(text_of(member(customer, "lastname")) + "_" +
                                        text_of(member(customer, "firstname")));
  if (!person.empty())
    return person;
  if (!customer.contains("company"))
    return "Unbenannt";
  return text_of(member(customer, "company"));
}

bool is_folder(const std::filesystem::path &path) {
  std::error_code ec;
  // With the error code, an unreadable path counts as no folder instead of throwing.
  return std::filesystem::is_directory(path, ec);
}

} // namespace

YearMonth local_year_month() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    throw std::runtime_error("Die lokale Uhrzeit ist nicht lesbar");
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give "2025" and "03".
  return {fmt::format("{:04d}", local.tm_year + 1900), fmt::format("{:02d}", local.tm_mon + 1)};
}

// Characters are dropped, not replaced, so different names can end up the same: "a/b" and "ab"
// both give "ab".
std::string get_safe_name(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // Moves i forward itself; a negative result marks bytes that are not UTF-8.
    const std::int32_t c = next_code_point(name, i);
    if (c >= 0 && is_kept(c))
      append_utf8(kept, c);
  }
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos)
    return "Unbenannt";
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

std::string number_name_part(const json &number, std::string_view what) {
  if (number.is_null())
    return {};
  std::string text;
  if (number.is_string())
    text = number.get<std::string>();
  else if (number.is_number())
    text = number.dump();
  else
    throw std::invalid_argument(
        fmt::format("Die {} muss Text sein, erhalten: {}", what, number.type_name()));

  // Only the complete text is refused; "..x" is accepted.
  if (text == "." || text == "..")
    throw std::invalid_argument(fmt::format("Die {} darf nicht \"{}\" sein", what, text));
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = next_code_point(text, i);
    if (c < 0)
      throw std::invalid_argument(fmt::format("Die {} ist kein gültiges UTF-8", what));
    if (c == '/' || c == '\\')
      throw std::invalid_argument(
          fmt::format("Die {} darf weder \"/\" noch \"\\\" enthalten: {}", what, text));
    // Covers U+007F and U+0085 as well as the characters below the space.
    if (u_charType(c) == U_CONTROL_CHAR)
      throw std::invalid_argument(fmt::format("Die {} darf keine Steuerzeichen enthalten", what));
  }
  return text;
}

std::string customer_folder_name(const json &customer) {
  if (!customer.is_object())
    throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");
  return number_name_part(member(customer, "customer_number"), "Kundennummer") + "_" +
         get_safe_name(name_part(customer));
}

std::filesystem::path ensure_customer_folders(const json &customer) {
  // Every check comes before the first folder: a refused record leaves no trace on disk.
  const std::string folder = customer_folder_name(customer);
  // Read once, so that year and month belong to the same moment even at the turn of a year.
  const YearMonth now = local_year_month();
  const std::filesystem::path month_folder =
      std::filesystem::path(BASE_FOLDER_KUNDEN) / folder / now.year / now.month;
  // Folders that already exist are no error, so repeated calls in a month give the same path.
  std::filesystem::create_directories(month_folder);
  return month_folder;
}

std::filesystem::path project_start_folder(const json &customer_data) {
  std::filesystem::path start = std::filesystem::absolute(BASE_FOLDER_KUNDEN);
  std::filesystem::create_directories(start);
  if (customer_data.is_null() || (customer_data.is_object() && customer_data.empty()))
    return start;
  // Stands outside the try block below, so this exception reaches the caller, while a refused
  // number does not.
  if (!customer_data.is_object())
    throw std::invalid_argument("Kundendaten müssen ein JSON-Objekt sein");

  std::string folder_name;
  try {
    folder_name = customer_folder_name(customer_data);
  } catch (const std::invalid_argument &) {
    // A number that could lead outside Kunden names no folder of ours: the dialog opens in
    // Kunden, and the user can still pick the file.
    return start;
  }
  // The name is built from the record as it is now. If a folder was made under an earlier name, it
  // is not found and the dialog starts in Kunden.
  const std::filesystem::path customer_folder = start / folder_name;
  if (!is_folder(customer_folder))
    return start;
  const std::filesystem::path year_folder = customer_folder / local_year_month().year;
  // A customer without a folder for the current year still gets the customer folder, where earlier
  // years can be reached.
  return is_folder(year_folder) ? year_folder : customer_folder;
}
