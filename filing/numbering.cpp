#include "filing/numbering.h"

#include <algorithm>
#include <ctime>
#include <fmt/core.h>
#include <stdexcept>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <vector>

#include "core/doc_types.h"
#include "core/record.h"
#include "core/utf8.h"
#include "filing/folders.h"
#include "filing/kunden_walk.h"

namespace {

std::string without_leading_zeros(const std::string &digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

/// Reads file names against one search pattern ("RE-2025-") and keeps the highest sequence.
class SequenceScan {
public:
  explicit SequenceScan(std::string pattern) : pattern_(std::move(pattern)) {
    for (char c : pattern_)
      pattern_utf16_.push_back(static_cast<UChar>(c));
  }

  /// The sequence a file of this name carries, without leading zeros; empty when the name does
  /// not fit the pattern or its digit run is missing or unreadable.
  std::string sequence_of(std::string_view file_name) const {
    std::string run;
    const bool readable =
        is_ascii(file_name) ? ascii_run(file_name, run) : unicode_run(file_name, run);
    if (!readable || run.empty())
      return {};
    return without_leading_zeros(run);
  }

  void record(std::string sequence) {
    if (!sequence.empty() && sequence_greater(sequence, highest_))
      highest_ = std::move(sequence);
  }

  const std::string &highest() const { return highest_; }

private:
  static bool is_ascii(std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80)
        return false;
    return true;
  }

  // Almost every name on disk is ASCII: upper-casing and digits need no tables then.
  bool ascii_run(std::string_view name, std::string &run) const {
    if (name.size() < pattern_.size())
      return false;
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      if (c != pattern_[i])
        return false;
    }
    for (std::size_t i = pattern_.size(); i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
      run.push_back(name[i]);
    return true;
  }

  // Full Unicode upper-casing can turn other letters into the prefix ("ſ" reads as "S").
  // Bytes that are not UTF-8 become U+FFFD: never a letter of the pattern, never a digit.
  bool unicode_run(std::string_view name, std::string &run) const {
    std::vector<UChar> source;
    source.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
      std::int32_t c = next_code_point(name, i);
      if (c < 0)
        c = 0xFFFD;
      if (U_IS_BMP(c)) {
        source.push_back(static_cast<UChar>(c));
      } else {
        source.push_back(U16_LEAD(c));
        source.push_back(U16_TRAIL(c));
      }
    }
    std::vector<UChar> upper(source.size() * 3 + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
                                  static_cast<int32_t>(source.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      upper.resize(static_cast<std::size_t>(length));
      status = U_ZERO_ERROR;
      length = u_strToUpper(upper.data(), length, source.data(),
                            static_cast<int32_t>(source.size()), "", &status);
    }
    if (U_FAILURE(status))
      return false;
    if (static_cast<std::size_t>(length) < pattern_utf16_.size() ||
        !std::equal(pattern_utf16_.begin(), pattern_utf16_.end(), upper.begin()))
      return false;

    for (int32_t i = static_cast<int32_t>(pattern_utf16_.size()); i < length;) {
      UChar32 c;
      U16_NEXT(upper.data(), i, length, c);
      const auto type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
      if (type == U_NT_DECIMAL)
        run.push_back(static_cast<char>('0' + u_charDigitValue(c)));
      else if (type == U_NT_DIGIT)
        return false; // a digit without a decimal value, such as "²": the run cannot be read
      else
        break;
    }
    return true;
  }

  std::string pattern_;
  std::vector<UChar> pattern_utf16_;
  std::string highest_ = "0";
};

} // namespace

bool sequence_greater(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return a.size() > b.size();
  return a > b;
}

std::string sequence_plus_one(std::string digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}

std::string next_document_number(const json &doc_type) {
  const std::string type = text_of(doc_type);
  const std::string prefix = doc_type_info(type).prefix;
  const std::string year = local_year_month().year;
  SequenceScan scan(prefix + "-" + year + "-");
  // Files placed by hand count as well: their folder's time shows them.
  walk_kunden_names([&scan](std::string_view name) { scan.record(scan.sequence_of(name)); });
  return fmt::format("{}-{}-{:0>3}", prefix, year, sequence_plus_one(scan.highest()));
}
