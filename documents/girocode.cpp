/*
 * Builds the transfer text from the company record, the invoice number and the total, and gives up
 * with nullopt when the IBAN, the amount or the name rules it out. The fields are told apart by
 * their line alone, so field_text turns control characters in the free texts into spaces. The
 * payload is then rebuilt with ever shorter names until it fits.
 */
#include "documents/girocode.h"

#include <cmath>
#include <cstdio>

#include "core/record.h"
#include "core/utf8.h"
#include "documents/einvoice.h"
#include "pdf/formats.h"

namespace {

// At most `limit` characters of well-formed UTF-8; line breaks would end the field early.
std::string field_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < limit;) {
    std::int32_t cp = next_code_point(text, i);
    if (cp < 0)
      cp = '?';
    if (cp < 0x20)
      cp = ' ';
    append_utf8(out, cp);
    ++count;
  }
  // Trimming comes after the cut, so leading spaces count towards the limit.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

} // namespace

std::optional<std::string> girocode_payload(const json &company, const std::string &number,
                                            double total) {
  const auto iban = checked_iban(plain_text(member(company, "iban")));
  if (!iban)
    return std::nullopt;
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.2f", total);
  const double printed = std::atof(amount);
  // The range is tested on the rounded text: 0.004 prints as 0.00 and is refused. The negated form
  // refuses NaN too.
  if (!(printed >= 0.01 && printed <= 999999999.99))
    return std::nullopt;
  std::string bic;
  for (char c : plain_text(member(company, "bic")))
    if (c != ' ')
      bic += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // A BIC of another length is left out rather than refusing the code; its line stays, empty.
  if (bic.size() != 8 && bic.size() != 11)
    bic.clear();
  const std::string remittance = field_text(number, 140);
  // Four-byte characters could carry the payload past the 331 bytes a code may hold.
  for (std::size_t limit = 70; limit > 0; --limit) {
    const std::string name = field_text(plain_text(member(company, "company")), limit);
    if (name.empty())
      return std::nullopt;
    std::string payload = "BCD\n002\n1\nSCT\n" + bic + "\n" + name + "\n" + *iban + "\nEUR" +
                          amount + "\n\n\n" + remittance;
    // Without remittance text the payload ends at the amount.
    while (payload.back() == '\n')
      payload.pop_back();
    if (payload.size() <= 331)
      return payload;
  }
  // Reached when even a one-character name is too long, as with a number of 140 four-byte
  // characters (560 bytes), since the remittance text is not shortened here.
  return std::nullopt;
}
