// Prints the document PDF's amount text for each number read from standard input, one per
// line, so that the page tests can hold the page's rounding against the back end's own.
// A line that is not a number prints "?".
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "pdf/formats.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // strtod reads "-0", "1e+21" and "5e-324" exactly as JavaScript writes them, correctly
    // rounded, so both sides start from the same double.
    char *end = nullptr;
    const double value = std::strtod(line.c_str(), &end);
    if (line.empty() || end != line.c_str() + line.size() || !std::isfinite(value)) {
      std::cout << "?\n";
      continue;
    }
    std::cout << format_amount(value) << '\n';
  }
  return 0;
}
