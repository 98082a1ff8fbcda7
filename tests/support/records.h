#pragma once
// Records that many tests file documents for.
#include "core/json.h"

/// A business customer in Hamburg, as the Kunden page sends it.
inline json berg_customer() {
  return {{"id", 1},
          {"customer_number", "KD-10001"},
          {"company", "Berg GmbH"},
          {"lastname", "Berg"},
          {"street", "Am Markt"},
          {"house_number", "3"},
          {"zip", "20095"},
          {"city", "Hamburg"}};
}
