/*
 * Appends JSON to the caller's string: punctuation and plain literals are written directly, while
 * text, numbers and trees go through nlohmann's serializer, which writes to the same string. Each
 * key and value first calls separate(), which decides on the comma from two flags. Callers must
 * pair begin and end calls themselves, as nothing here checks it.
 */
#include "core/json_writer.h"

#include <nlohmann/detail/output/output_adapters.hpp>
#include <nlohmann/detail/output/serializer.hpp>

struct JsonWriter::Serializer {
  explicit Serializer(std::string &out)
      : dump(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
             json::error_handler_t::replace) {}
  nlohmann::detail::serializer<json> dump;
  // One value of each kind, refilled for every member: their storage is reused.
  json real = json::number_float_t{0};
  // Signed like the argument of integer(): get_ref throws when the stored kind is not the one
  // asked for.
  json whole = json::number_integer_t{0};
  json string = json::string_t();
};

JsonWriter::JsonWriter(std::string &out)
    : out_(out), serializer_(std::make_unique<Serializer>(out)) {}

// Defined here because destroying the unique_ptr needs the complete Serializer.
JsonWriter::~JsonWriter() = default;

void JsonWriter::separate() {
  // For {"a":1,"b":2}: key a finds first_ set, 1 follows its key, and b gets the comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_)
    out_ += ',';
  first_ = false;
}

JsonWriter &JsonWriter::begin_object() {
  separate();
  out_ += '{';
  first_ = true;
  return *this;
}

JsonWriter &JsonWriter::end_object() {
  out_ += '}';
  // The closed object is itself an entry of whatever encloses it, so no stack of flags is needed.
  first_ = false;
  return *this;
}

JsonWriter &JsonWriter::begin_array() {
  separate();
  out_ += '[';
  first_ = true;
  return *this;
}

JsonWriter &JsonWriter::end_array() {
  out_ += ']';
  first_ = false;
  return *this;
}

JsonWriter &JsonWriter::key(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += "\":";
  after_key_ = true;
  return *this;
}

JsonWriter &JsonWriter::text(std::string_view value) {
  separate();
  serializer_->string.get_ref<json::string_t &>().assign(value);
  serializer_->dump.dump(serializer_->string, false, false, 0);
  return *this;
}

JsonWriter &JsonWriter::number(double value) {
  separate();
  // An infinity or NaN comes out as null, since JSON has no text for them.
  serializer_->real.get_ref<json::number_float_t &>() = value;
  serializer_->dump.dump(serializer_->real, false, false, 0);
  return *this;
}

JsonWriter &JsonWriter::integer(long long value) {
  separate();
  serializer_->whole.get_ref<json::number_integer_t &>() = value;
  serializer_->dump.dump(serializer_->whole, false, false, 0);
  return *this;
}

JsonWriter &JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter &JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter &JsonWriter::value(const json &value) {
  separate();
  serializer_->dump.dump(value, false, false, 0);
  return *this;
}
