#include "app/bridge_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/workdir.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path &file, const std::string &content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

TEST(WebFiles, ServesOnlyRegularFilesInsideThePagesFolder) {
  ScopedWorkdir dir;
  const fs::path web = dir.path() / "web";
  write_file(web / "index.html", "start");
  write_file(web / "tabs" / "kunden.html", "kunden");
  write_file(web / "%2e%2e", "a file with a strange name");
  write_file(dir.path() / "geheim" / "kunden.db", "data");
  fs::create_symlink("../geheim/kunden.db", web / "link.db");
  fs::create_directory_symlink("../geheim", web / "ordner");

  struct Case {
    std::string url_path;
    std::optional<fs::path> expected; // relative to web
  };
  const std::vector<Case> cases = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/tabs/kunden.html", "tabs/kunden.html"},
      {"//tabs/./kunden.html", "tabs/kunden.html"},
      {"/%2e%2e", "%2e%2e"}, // already decoded: this is a name, not a way up
      {"/tabs/", std::nullopt},
      {"/tabs", std::nullopt},
      {"/missing.html", std::nullopt},
      {"index.html", std::nullopt},
      {"", std::nullopt},
      {"/../geheim/kunden.db", std::nullopt},
      {"/tabs/../index.html", std::nullopt},
      {"/tabs/../../geheim/kunden.db", std::nullopt},
      {"/..", std::nullopt},
      {"/..\\geheim\\kunden.db", std::nullopt},
      {std::string("/index.html\0.png", 16), std::nullopt},
      {"/link.db", std::nullopt},
      {"/ordner/kunden.db", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url_path);
    const auto resolved = resolve_web_path(web, c.url_path);
    if (c.expected) {
      ASSERT_TRUE(resolved);
      EXPECT_EQ(*resolved, fs::canonical(web / *c.expected));
    } else {
      EXPECT_FALSE(resolved) << *resolved;
    }
  }
}

TEST(WebFiles, NamesContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.JS", "text/javascript; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"data.json", "application/json; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},
      {"logo.png", "image/png"},
      {"README", "application/octet-stream"},
      {"archiv.tar.gz", "application/octet-stream"},
  };
  for (const auto &[file, type] : cases)
    EXPECT_EQ(content_type_for(file), type) << file;
}

TEST(CallArguments, AcceptsOnlyAJsonArrayOfBoundedDepth) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  struct Case {
    std::string text;
    bool accepted;
  };
  // A known false positive of g++ 12 at -O3: inlining std::string's move constructor into
  // operator+(const char *, std::string &&), it takes the copy of a long string's heap buffer
  // for a copy into the 32-byte local buffer and reports -Warray-bounds and
  // -Wstringop-overflow. Silenced for this table alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  const std::vector<Case> cases = {
      {"[]", true},
      {"[1, \"zwei\", {\"drei\": [null]}]", true},
      {" [ ] ", true},
      // Each argument may nest as deep as a project file may; the array around them is extra.
      {nested(MAX_JSON_NESTING + 1), true},
      {nested(MAX_JSON_NESTING + 2), false},
      {"[1, " + nested(MAX_JSON_NESTING) + "]", true},
      {"[1, " + nested(MAX_JSON_NESTING + 1) + "]", false},
      {"[\"" + std::string(5000, '[') + "\"]", true}, // brackets inside text do not nest
      {"[\"\\\"" + std::string(5000, '{') + "\"]", true},
      {"{}", false},
      {"\"[]\"", false},
      {"null", false},
      {"", false},
      {"[", false},
      {"[1,]", false},
      {"[] []", false},
      {"[\"\xff\"]", false},
  };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse_call_arguments(c.text).has_value(), c.accepted);
  }
  // The window's message wraps the arguments once more.
  const auto message = [&](int depth) { return R"({"op": "x", "args": [)" + nested(depth) + "]}"; };
  EXPECT_TRUE(parse_limited_json(message(MAX_JSON_NESTING), 2).has_value());
  EXPECT_FALSE(parse_limited_json(message(MAX_JSON_NESTING + 1), 2).has_value());
}

TEST(CallArguments, ResultsWithBrokenTextAreSentNotThrown) {
  const json value = {{"name", std::string("M\xfcller")}};
  EXPECT_EQ(dump_result(value), "{\"name\":\"M\xef\xbf\xbdller\"}");
  EXPECT_EQ(valid_utf8("Datei \xff fehlt"), "Datei \xef\xbf\xbd fehlt");
  EXPECT_EQ(error_body("kaputt"), "{\"error\":\"kaputt\"}");
}

} // namespace
