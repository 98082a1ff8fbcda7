#include "core/tax_ids.h"

#include <regex>

namespace {

struct VatForm {
  const char *prefix;
  const char *pattern; // the rest after the prefix
};

// The forms of the EU's VAT ids (as the Commission's VIES describes them), Northern Ireland's,
// and the ids of the neighbours customers come from.
constexpr VatForm VAT_FORMS[] = {
    {"AT", "U[0-9]{8}"},
    {"BE", "[01][0-9]{9}"},
    {"BG", "[0-9]{9,10}"},
    {"CY", "[0-9]{8}[A-Z]"},
    {"CZ", "[0-9]{8,10}"},
    {"DE", "[0-9]{9}"},
    {"DK", "[0-9]{8}"},
    {"EE", "[0-9]{9}"},
    {"EL", "[0-9]{9}"},
    {"ES", "[A-Z0-9][0-9]{7}[A-Z0-9]"},
    {"FI", "[0-9]{8}"},
    {"FR", "[A-HJ-NP-Z0-9]{2}[0-9]{9}"},
    {"HR", "[0-9]{11}"},
    {"HU", "[0-9]{8}"},
    {"IE", "[0-9]{7}[A-W][A-I]?|[0-9][A-Z+*][0-9]{5}[A-W]"},
    {"IT", "[0-9]{11}"},
    {"LT", "[0-9]{9}|[0-9]{12}"},
    {"LU", "[0-9]{8}"},
    {"LV", "[0-9]{11}"},
    {"MT", "[0-9]{8}"},
    {"NL", "[0-9]{9}B[0-9]{2}"},
    {"PL", "[0-9]{10}"},
    {"PT", "[0-9]{9}"},
    {"RO", "[1-9][0-9]{1,9}"},
    {"SE", "[0-9]{10}01"},
    {"SI", "[1-9][0-9]{7}"},
    {"SK", "[1-9][0-9]{9}"},
    {"XI", "[0-9]{9}|[0-9]{12}|GD[0-9]{3}|HA[0-9]{3}"},
    {"GB", "[0-9]{9}|[0-9]{12}|GD[0-9]{3}|HA[0-9]{3}"},
    {"CHE", "[0-9]{9}(MWST|TVA|IVA)?"},
    {"NO", "[0-9]{9}(MVA)?"},
};

int digit(char c) { return c - '0'; }

// ISO 7064 MOD 11,10 over the first eight digits gives the ninth.
bool german_check(std::string_view digits) {
  int product = 10;
  for (std::size_t i = 0; i < 8; ++i) {
    int sum = (digit(digits[i]) + product) % 10;
    if (sum == 0)
      sum = 10;
    product = 2 * sum % 11;
  }
  int check = 11 - product;
  if (check == 10)
    check = 0;
  return check == digit(digits[8]);
}

// After the "U": seven digits weighted 1 and 2 by turns (digit sums of the doubled ones),
// and the check digit that makes the sum plus 4 a multiple of 10.
bool austrian_check(std::string_view digits) {
  int sum = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    int d = digit(digits[i]);
    if (i % 2 == 1) {
      d *= 2;
      d = d / 10 + d % 10;
    }
    sum += d;
  }
  return (10 - (sum + 4) % 10) % 10 == digit(digits[7]);
}

// The Swiss enterprise number: eight digits weighted 5 4 3 2 7 6 5 4, the ninth makes the sum
// a multiple of 11 (10 is never given).
bool swiss_check(std::string_view digits) {
  static constexpr int weights[] = {5, 4, 3, 2, 7, 6, 5, 4};
  int sum = 0;
  for (std::size_t i = 0; i < 8; ++i)
    sum += weights[i] * digit(digits[i]);
  const int check = (11 - sum % 11) % 11;
  return check != 10 && check == digit(digits[8]);
}

} // namespace

std::string normalized_vat_id(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '.' || c == '-' || c == '\t')
      continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string vat_id_country(std::string_view normalized) {
  if (normalized.starts_with("CHE"))
    return "CH";
  if (normalized.starts_with("EL"))
    return "GR";
  if (normalized.starts_with("XI"))
    return "GB";
  for (const VatForm &form : VAT_FORMS)
    if (normalized.starts_with(form.prefix))
      return form.prefix;
  return {};
}

std::string vat_id_problem(std::string_view text) {
  const std::string id = normalized_vat_id(text);
  const std::string shown = "Die USt-IdNr. „" + std::string(text) + "“";
  if (id.empty())
    return shown + " ist leer.";
  for (const VatForm &form : VAT_FORMS) {
    const std::string_view prefix = form.prefix;
    if (!std::string_view(id).starts_with(prefix))
      continue;
    const std::string rest = id.substr(prefix.size());
    if (!std::regex_match(rest, std::regex(form.pattern)))
      return shown + " hat nicht die Form einer " + std::string(prefix) + "-USt-IdNr.";
    const bool checked = prefix == "DE"    ? german_check(rest)
                         : prefix == "AT"  ? austrian_check(std::string_view(rest).substr(1))
                         : prefix == "CHE" ? swiss_check(rest)
                                           : true;
    if (!checked)
      return shown + " ist ungültig: die Prüfziffer stimmt nicht (Tippfehler?).";
    return {};
  }
  return shown + " beginnt mit keinem bekannten Ländercode (z. B. DE, AT, FR).";
}

std::string normalized_leitweg_id(std::string_view text) {
  std::string out;
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return out;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  for (const char c : text)
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string leitweg_id_problem(std::string_view text) {
  const std::string id = normalized_leitweg_id(text);
  const std::string shown = "Die Leitweg-ID „" + std::string(text) + "“";
  static const std::regex form("[0-9]{2,12}(-[0-9A-Z]{1,30})?-[0-9]{2}");
  if (!std::regex_match(id, form))
    return shown + " hat nicht die Form Grobadressierung-Feinadressierung-Prüfziffer "
                   "(z. B. 04011000-1234512345-06).";
  // MOD 97-10 over the id without hyphens, letters as 10 to 35: the remainder is 1.
  int rest = 0;
  for (const char c : id) {
    if (c == '-')
      continue;
    const int v = c >= 'A' ? c - 'A' + 10 : c - '0';
    rest = v >= 10 ? (rest * 100 + v) % 97 : (rest * 10 + v) % 97;
  }
  if (rest != 1)
    return shown + " ist ungültig: die Prüfziffer stimmt nicht (Tippfehler?).";
  return {};
}
