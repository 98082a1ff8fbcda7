/*
 * Runs the same content through JsonWriter and through a json tree's dump() and requires identical
 * text. Each row pairs a function that writes with the tree it should equal, so a new kind of
 * value is covered by adding both halves.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <functional>

// What the writer gives must be what dumping the same tree gives, as the bridges dump it.
TEST(JsonWriter, WritesWhatDumpingTheTreeGives) {
  const std::string invalid = "M\xfcller"; // Latin-1, not UTF-8
  struct Case {
    const char *what;
    std::function<void(JsonWriter &)> write;
    json tree;
  };
  const Case cases[] = {
      {"an empty object", [](JsonWriter &w) { w.begin_object().end_object(); }, json::object()},
      {"an empty array", [](JsonWriter &w) { w.begin_array().end_array(); }, json::array()},
      {"amounts as the list gives them",
       [](JsonWriter &w) {
         // Covers the forms a number can take: a whole double keeps its decimal (20.0), negative
         // zero keeps its sign, and 1e21 goes to exponent form.
         w.begin_array().number(23.8).number(0.1).number(20.0).number(-0.0).number(1e21);
         w.number(12345678901.23).end_array();
       },
       json::array({23.8, 0.1, 20.0, -0.0, 1e21, 12345678901.23})},
      {"text that needs escapes, and bytes that are not UTF-8",
       [&](JsonWriter &w) {
         w.begin_array().text("\"Zitat\" \\ Pfad\n\t\x01").text("Straße „Ecke“").text(invalid);
         w.end_array();
       },
       json::array({"\"Zitat\" \\ Pfad\n\t\x01", "Straße „Ecke“", invalid})},
      {"nested objects and arrays, members in their order",
       [](JsonWriter &w) {
         w.begin_object().key("z").integer(-3).key("a").begin_array();
         // Empty containers inside an array show that closing one makes the next entry get its
         // comma: [{},[],null,false].
         w.begin_object().end_object().begin_array().end_array().null().boolean(false).end_array();
         w.key("m").begin_object().key("x").boolean(true).end_object();
         w.key("v").value(json{{"count", 2}, {"counts", {{"rechnung", 1}}}}).end_object();
       },
       json{{"z", -3},
            {"a", json::array({json::object(), json::array(), nullptr, false})},
            {"m", {{"x", true}}},
            {"v", {{"count", 2}, {"counts", {{"rechnung", 1}}}}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Text already in the string must survive, because the writer appends.
    std::string text = "prefix:";
    JsonWriter writer(text);
    c.write(writer);
    EXPECT_EQ(text, "prefix:" + c.tree.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}
