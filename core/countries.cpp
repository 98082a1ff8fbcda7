/*
 * Turns a country as typed into its code, its EU membership or the line an address prints. Names
 * are folded to one spelling and compared with the table's names, then with its two-letter codes;
 * country_code and country_line share this search, while eu_member takes a finished code and
 * compares it exactly. Empty text counts as Germany, and both callers settle that before they
 * search. The table is constant, so no call depends on an earlier one.
 */
#include "core/countries.h"

#include <array>

namespace {

struct Country {
  const char *code;
  const char *printed; // German, in capitals, as the last line of an address
  // False for the EEA countries outside the EU, such as Norway, as well as for the rest.
  bool eu;
  // Places left unfilled are null pointers, which a search has to skip. A name not written in
  // folded form would never match.
  std::array<const char *, 6> names; // folded (see fold); German first, then English
};

// The one table: the EU, the rest of the EEA, Switzerland, the United Kingdom, the United
// States and a few neighbours customers come from.
constexpr Country COUNTRIES[] = {
    {"DE", "DEUTSCHLAND", true, {"deutschland", "germany", "bundesrepublik deutschland", "brd"}},
    {"AT", "ÖSTERREICH", true, {"österreich", "oesterreich", "austria", "republik österreich"}},
    {"BE", "BELGIEN", true, {"belgien", "belgium"}},
    {"BG", "BULGARIEN", true, {"bulgarien", "bulgaria"}},
    {"CY", "ZYPERN", true, {"zypern", "cyprus"}},
    {"CZ",
     "TSCHECHIEN",
     true,
     {"tschechien", "tschechische republik", "czechia", "czech republic"}},
    {"DK", "DÄNEMARK", true, {"dänemark", "daenemark", "denmark"}},
    {"EE", "ESTLAND", true, {"estland", "estonia"}},
    {"ES", "SPANIEN", true, {"spanien", "spain"}},
    {"FI", "FINNLAND", true, {"finnland", "finland"}},
    {"FR", "FRANKREICH", true, {"frankreich", "france"}},
    {"GR", "GRIECHENLAND", true, {"griechenland", "greece"}},
    {"HR", "KROATIEN", true, {"kroatien", "croatia"}},
    {"HU", "UNGARN", true, {"ungarn", "hungary"}},
    {"IE", "IRLAND", true, {"irland", "ireland"}},
    {"IT", "ITALIEN", true, {"italien", "italy"}},
    {"LT", "LITAUEN", true, {"litauen", "lithuania"}},
    {"LU", "LUXEMBURG", true, {"luxemburg", "luxembourg"}},
    {"LV", "LETTLAND", true, {"lettland", "latvia"}},
    {"MT", "MALTA", true, {"malta"}},
    {"NL", "NIEDERLANDE", true, {"niederlande", "holland", "netherlands", "the netherlands"}},
    {"PL", "POLEN", true, {"polen", "poland"}},
    {"PT", "PORTUGAL", true, {"portugal"}},
    {"RO", "RUMÄNIEN", true, {"rumänien", "rumaenien", "romania"}},
    {"SE", "SCHWEDEN", true, {"schweden", "sweden"}},
    {"SI", "SLOWENIEN", true, {"slowenien", "slovenia"}},
    {"SK", "SLOWAKEI", true, {"slowakei", "slovakia"}},
    {"IS", "ISLAND", false, {"island", "iceland"}},
    {"LI", "LIECHTENSTEIN", false, {"liechtenstein"}},
    {"NO", "NORWEGEN", false, {"norwegen", "norway"}},
    {"CH", "SCHWEIZ", false, {"schweiz", "switzerland"}},
    {"GB",
     "VEREINIGTES KÖNIGREICH",
     false,
     {"vereinigtes königreich", "großbritannien", "grossbritannien", "england", "united kingdom",
      "great britain"}},
    {"US",
     "VEREINIGTE STAATEN",
     false,
     {"vereinigte staaten", "vereinigte staaten von amerika", "usa", "united states",
      "united states of america"}},
    {"TR", "TÜRKEI", false, {"türkei", "tuerkei", "turkey"}},
};

// Lower case for ASCII and the letters of Latin-1 (À to Þ), dots dropped, spaces collapsed
// and trimmed: how the table's names are written.
std::string fold(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      // A space is added only after a character that is not one, which drops leading blanks and
      // joins runs: "Czech  Republic" becomes "czech republic".
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else if (c == '.') {
      continue;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == '\xC3' && i + 1 < text.size()) {
      // Both bytes of the UTF-8 letter are taken together: Ö is C3 96 and becomes C3 B6, ö. The
      // byte 0x97 is the sign ×, which has no lower case, and ß (0x9F) lies just past the range.
      const auto next = static_cast<unsigned char>(text[++i]);
      out += c;
      out += static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next);
    } else {
      out += c;
    }
  }
  // Runs are already joined, so at most one space is left at the end.
  if (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// Capitals for ASCII and the letters of Latin-1 (à to þ); ß becomes SS.
std::string capitals(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if (c == '\xC3' && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[++i]);
      // Tested before the lead byte is written, because SS replaces both bytes of ß.
      if (next == 0x9F) {
        out += "SS";
        continue;
      }
      out += c;
      // The sign ÷ (0xB7) has no capital and that of ÿ (0xBF) lies outside Latin-1, so both stay
      // as they are.
      out += static_cast<char>(next >= 0xA0 && next <= 0xBE && next != 0xB7 ? next - 0x20 : next);
    } else {
      out += c;
    }
  }
  return out;
}

// Returns a pointer into the constant table, or null for an unknown name. Names are tried before
// codes.
const Country *find_country(std::string_view name) {
  const std::string key = fold(name);
  for (const Country &country : COUNTRIES)
    for (const char *known : country.names)
      if (known && key == known)
        return &country;
  // The key is in lower case by now, so "at" is raised to "AT" before it is compared with the
  // codes.
  if (key.size() == 2)
    for (const Country &country : COUNTRIES)
      if (capitals(key) == country.code)
        return &country;
  return nullptr;
}

} // namespace

std::optional<std::string> country_code(std::string_view name) {
  // Text of only blanks or dots folds to nothing too and so gives "DE".
  if (fold(name).empty())
    return "DE";
  if (const Country *country = find_country(name))
    return std::string(country->code);
  return std::nullopt;
}

// No folding here: "at" or "Austria" gives false, as does an unknown code.
bool eu_member(std::string_view code) {
  for (const Country &country : COUNTRIES)
    if (code == country.code)
      return country.eu;
  return false;
}

std::string country_line(std::string_view name) {
  const std::string key = fold(name);
  if (key.empty())
    return {};
  const Country *country = find_country(name);
  if (!country) {
    // The key was not empty, so the name holds a character other than a blank and both searches
    // succeed. Only the outer blanks go; dots and inner spaces print as typed.
    const auto first = name.find_first_not_of(" \t");
    return capitals(name.substr(first, name.find_last_not_of(" \t") - first + 1));
  }
  // The view makes this a comparison of text; two plain character pointers would be compared by
  // address.
  return std::string_view(country->code) == "DE" ? std::string() : country->printed;
}
