#pragma once
// JSON text written member by member, for the long answers (thousands of rows of two dozen
// members each): building them as a tree first costs an allocation per member and as many
// frees, and turning the tree into text afterwards costs as much again. Every value is written
// by nlohmann's own serializer, set up as the bridges set up dump(), so the text is what
// dumping the tree would give.
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"

class JsonWriter {
public:
  explicit JsonWriter(std::string &out);
  ~JsonWriter();
  JsonWriter(const JsonWriter &) = delete;
  JsonWriter &operator=(const JsonWriter &) = delete;

  JsonWriter &begin_object();
  JsonWriter &end_object();
  JsonWriter &begin_array();
  JsonWriter &end_array();
  /// The name of the next member of the open object; `name` is plain ASCII without escapes.
  JsonWriter &key(std::string_view name);
  /// Text that is valid UTF-8 (invalid bytes are replaced, as the bridges replace them).
  JsonWriter &text(std::string_view value);
  JsonWriter &number(double value);
  JsonWriter &integer(long long value);
  JsonWriter &boolean(bool value);
  JsonWriter &null();
  JsonWriter &value(const json &value);

private:
  void separate();

  std::string &out_;
  struct Serializer;
  std::unique_ptr<Serializer> serializer_;
  bool first_ = true; ///< nothing written yet in the innermost open object or array
  bool after_key_ = false;
};
