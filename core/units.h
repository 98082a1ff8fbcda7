#pragma once
// Quantities and their units as positions carry them: the number that is counted, the unit as
// the user typed it, and the code of UN/ECE Recommendation 20 an e-invoice names it by.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

/// The Recommendation 20 code of a unit as typed, by one table (case, spaces around and a
/// final dot ignored): h/Std. HUR, Stk/Stück H87, pauschal LS, min MIN, kg KGM, g GRM, m MTR,
/// m² MTK, l LTR. No unit counts pieces (H87); any other unit is "C62" (one), and
/// known_unit says that the code alone does not name it.
std::string unit_code(std::string_view unit);
/// Whether `unit` is in that table (or empty).
bool known_unit(std::string_view unit);

/// What a position's "qty" and "unit" say.
struct Quantity {
  /// The number counted: a JSON number, numeric text ("2.5", "2,5"), or the number that text
  /// filed before positions had a unit begins with ("2,5 h"); none for other text ("ein Satz").
  std::optional<double> number;
  /// The member "unit" trimmed; without one, the unit that such older text ends with.
  std::string unit;
  /// The quantity is such older text, a number and a unit: it prints as it was filed.
  bool unit_in_text = false;
};
Quantity read_quantity(const json &qty, const json &unit);
