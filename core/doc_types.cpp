#include "core/doc_types.h"

#include <array>
#include <unicode/ustring.h>
#include <vector>

namespace {

const std::array<KnownDocType, 5> &known_types() {
  static const std::array<KnownDocType, 5> table{{
      {"angebot",
       {"ANG", "ANGEBOT", "Gerne unterbreiten wir Ihnen folgendes Angebot:", true, "",
        "Gesamtsumme:", "Angebot"}},
      {"rechnung",
       {"RE", "RECHNUNG", "Vielen Dank für Ihren Auftrag.", true, "Zahlbar sofort ohne Abzug.",
        "Gesamtbetrag:", "Rechnung"}},
      {"lieferschein",
       {"LS", "LIEFERSCHEIN", "Hier erhalten Sie Ihre Lieferung.", false, "",
        "Gesamtbetrag:", "Lieferschein"}},
      // Made only by cancelling a filed invoice, never chosen in the Kalkulator; it has a number
      // range of its own and asks for no payment.
      {"stornorechnung",
       {"ST", "Stornorechnung", "Hiermit stornieren wir die unten genannte Rechnung vollständig.",
        true, "", "Gesamtbetrag:", "Stornorechnung"}},
      // Made only for an overdue invoice and filed beside it as a PDF of its own numbers;
      // "Zahlungserinnerung" or "N. Mahnung" is its title, by its level.
      {"mahnung", {"MA", "Mahnung", "", false, "", "Gesamtbetrag:", "Mahnung"}},
  }};
  return table;
}

// Full Unicode upper-casing in the root locale ("ß" becomes "SS"); bytes that are not UTF-8
// come out as U+FFFD rather than failing, since any text is a valid type.
std::string upper_case(std::string_view utf8) {
  if (utf8.empty())
    return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // UTF-16 never needs more units than UTF-8 has bytes; the extra one leaves room for the
  // terminator.
  std::vector<UChar> source(utf8.size() + 1);
  u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  // Upper-casing can lengthen a text up to three times (e.g. "ΐ").
  std::vector<UChar> upper(static_cast<std::size_t>(length) * 3 + 1);
  // ICU functions return at once when handed a failed status, so each call starts with a fresh
  // one.
  status = U_ZERO_ERROR;
  const int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                                            source.data(), length, "", &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  // One UTF-16 unit becomes at most three UTF-8 bytes; a surrogate pair needs four for its two
  // units.
  std::string out(static_cast<std::size_t>(upper_length) * 3 + 1, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(), upper_length,
              &status);
  if (U_FAILURE(status))
    return std::string(utf8);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

} // namespace

std::span<const KnownDocType> known_doc_types() { return known_types(); }

DocTypeInfo doc_type_info(std::string_view doc_type) {
  for (const KnownDocType &known : known_types())
    if (known.name == doc_type)
      return known.info;
  // "gutschrift" gets the title "GUTSCHRIFT" but keeps "gutschrift" as its label.
  return {"DOC",           upper_case(doc_type), "Vielen Dank für Ihren Auftrag.", true, "",
          "Gesamtbetrag:", std::string(doc_type)};
}

std::string doc_type_of_prefix(std::string_view prefix) {
  // The fallback prefix "DOC" is not in the table, so it gives an empty text too.
  for (const KnownDocType &known : known_types())
    if (known.info.prefix == prefix)
      return std::string(known.name);
  return {};
}
