/*
 * Incoming identifiers are checked and normalised into a pair of arrays indexed like
 * IDENTIFIER_MEMBERS, which are then laid over a record. The settings helpers validate lists and
 * turn preference keys and values into text. Nothing here touches a database, and bad input
 * surfaces as std::invalid_argument before a caller has written anything.
 */
#include "store/record_rules.h"

#include <cmath>
#include <stdexcept>

#include "core/record.h"
#include "core/tax_ids.h"

CustomerIdentifiers read_customer_identifiers(const json &data) {
  CustomerIdentifiers ids;
  for (std::size_t i = 0; i < IDENTIFIER_MEMBERS.size(); ++i) {
    const char *name = IDENTIFIER_MEMBERS[i];
    if (!data.contains(name))
      continue;
    const json &value = data[name];
    if (!value.is_null() && !value.is_string())
      throw std::invalid_argument(std::string(i == 0 ? "Die USt-IdNr." : "Die Leitweg-ID") +
                                  " muss Text sein.");
    // Set before the blank check: null or "  " counts as given with an empty value and so clears
    // the stored id, while an absent member leaves it alone.
    ids.given[i] = true;
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text.find_first_not_of(" \t") == std::string::npos)
      continue;
    const std::string problem = i == 0 ? vat_id_problem(text) : leitweg_id_problem(text);
    if (!problem.empty())
      throw std::invalid_argument(problem);
    ids.value[i] = i == 0 ? normalized_vat_id(text) : normalized_leitweg_id(text);
  }
  return ids;
}

json with_identifiers(json record, const CustomerIdentifiers &ids) {
  for (std::size_t i = 0; i < IDENTIFIER_MEMBERS.size(); ++i)
    if (ids.given[i])
      record[IDENTIFIER_MEMBERS[i]] = ids.value[i];
  return record;
}

// Row id 7 gives "KD-10007".
std::string customer_number_for(long long id) { return "KD-" + std::to_string(10000 + id); }

const json &settings_list(const json &data, const char *key) {
  // Static because a reference is returned; otherwise the result points into `data`, which must
  // outlive it.
  static const json empty = json::array();
  if (!data.contains(key))
    return empty;
  const json &list = data.at(key);
  if (!list.is_array())
    throw std::invalid_argument(std::string("\"") + key + "\" muss eine Liste sein");
  for (const json &element : list)
    if (!element.is_object())
      throw std::invalid_argument(std::string("Jeder Eintrag in \"") + key +
                                  "\" muss ein Objekt sein");
  return list;
}

// Whole numbers read back naturally as "35"; beyond 2^53 a double is no longer a count anyone
// typed, so it keeps its shortest exact form instead of dozens of digits.
std::string preference_text(const json &value) {
  switch (value.type()) {
  case json::value_t::string:
    return value.get<std::string>();
  case json::value_t::number_float: {
    const double d = value.get<double>();
    // 35.0 becomes "35" and 0.4 goes on to dump() as "0.4". The bound also keeps the cast within
    // long long.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
      return std::to_string(static_cast<long long>(d));
    return value.dump();
  }
  case json::value_t::null:
    return "";
  default: // integers, booleans as true/false, arrays and objects as their JSON text
    // Without `replace`, dump() would throw on invalid UTF-8 inside an array or object.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

std::string preference_key(const json &key) {
  return key.is_number() ? preference_text(key) : text_of(key);
}
