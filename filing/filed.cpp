/*
 * Looks for files on disk whose names begin with a given document number. find_filed_number hands
 * a NumberVisitor to the folder walk; the visitor picks names by ending and prefix and collects
 * their paths up to the limit. Plain ASCII names are compared byte by byte, others after Unicode
 * upper-casing.
 */
#include "filing/filed.h"

#include <algorithm>
#include <string>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/utf8.h"
#include "filing/walk.h"

namespace {

bool is_ascii(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full Unicode upper-casing, as numbering compares names; bytes that are not UTF-8 become
// U+FFFD, which matches no letter of a number typed on the pages.
std::u16string upper(std::string_view utf8) {
  std::u16string source;
  source.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::int32_t c = next_code_point(utf8, i);
    if (c < 0)
      c = 0xFFFD;
    // UTF-16 needs two units for a character beyond U+FFFF: U+1F600 becomes D83D DE00.
    if (U_IS_BMP(c)) {
      source.push_back(static_cast<char16_t>(c));
    } else {
      source.push_back(static_cast<char16_t>(U16_LEAD(c)));
      source.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  // Upper-casing can lengthen text, as "ß" becomes "SS", hence the room for three units per unit.
  std::u16string out(source.size() * 3 + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strToUpper(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                   reinterpret_cast<const UChar *>(source.data()),
                   static_cast<int32_t>(source.size()), "", &status);
  if (U_FAILURE(status))
    return source;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ends_with_ascii_nocase(std::string_view name, std::string_view suffix) {
  // Keeps the subtraction below from wrapping around.
  if (name.size() < suffix.size())
    return false;
  const auto tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return ascii_upper(a) == ascii_upper(b); });
}

class NumberVisitor final : public FileVisitor {
public:
  // The "_" ends the number, so RE-1 does not match RE-10_Halter.pdf.
  NumberVisitor(std::string_view number, std::size_t limit)
      : prefix_(std::string(number) + "_"), ascii_prefix_(is_ascii(prefix_)),
        upper_prefix_(upper(prefix_)), limit_(limit) {
    std::transform(prefix_.begin(), prefix_.end(), prefix_.begin(), ascii_upper);
  }

  bool wants(std::string_view name) override {
    if (!ends_with_ascii_nocase(name, ".json") && !ends_with_ascii_nocase(name, ".pdf"))
      return false;
    // Almost every name is ASCII; then a byte comparison is the whole answer.
    if (ascii_prefix_ && is_ascii(name))
      return name.size() >= prefix_.size() &&
             std::equal(prefix_.begin(), prefix_.end(), name.begin(),
                        [](char a, char b) { return a == ascii_upper(b); });
    // Reached even for an ASCII number when the rest of the name is not, as in RE-1_Müller.pdf.
    return upper(name).starts_with(upper_prefix_);
  }

  // Returns false as soon as the limit is reached.
  bool found(const std::filesystem::path &folder, std::string_view name) override {
    files.push_back(folder / std::string(name));
    return files.size() < limit_;
  }

  std::vector<std::filesystem::path> files;

private:
  // Must stay declared before the next two members, which are initialised from it.
  std::string prefix_;
  bool ascii_prefix_;
  std::u16string upper_prefix_;
  std::size_t limit_;
};

} // namespace

std::vector<std::filesystem::path>
find_filed_number(std::string_view number, const std::filesystem::path &root, std::size_t limit) {
  // An empty number would match names that start with "_", and found stores a path before it looks
  // at the limit.
  if (number.empty() || limit == 0)
    return {};
  NumberVisitor visitor(number, limit);
  walk_files(root, visitor);
  // With a limit, this sorts the paths the walk met first, not the first of all matches.
  std::sort(visitor.files.begin(), visitor.files.end());
  // A member of a local object is not moved on return by itself.
  return std::move(visitor.files);
}
