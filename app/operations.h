#pragma once
// The table of operations the pages call by name with positional JSON arguments. It alone knows
// the names and the shapes of the answers: the functions it calls return plain values or throw.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

class Desktop;

/// An answer an operation has already written as JSON text, the way every answer is written.
struct JsonText {
  std::string text;
};

/// What an operation answers: a value, or for a long list its text written straight away.
using Answer = std::variant<json, JsonText>;

struct Operation {
  std::string name;
  std::size_t min_args;
  std::size_t max_args;
  /// Receives the arguments as sent, between min_args and max_args of them.
  std::function<Answer(Desktop &, const std::vector<json> &)> run;
  /// Turns a failure into the operation's answer; empty for operations that let it through.
  std::function<json(const std::string &error)> on_failure;
};

struct CallOutcome {
  enum Kind { answered, failed, unknown_operation, bad_arguments } kind;
  std::string answer; // the answer as JSON text when answered, as the bridges send it
  std::string error;  // the failure's text otherwise
};

/// Every operation the pages may call. Throws std::logic_error if a name were registered twice.
const std::vector<Operation> &operation_table();

/// Runs one call. Never throws: every failure becomes the outcome the conventions give.
CallOutcome call_operation(Desktop &desktop, std::string_view name, const json &args);
