// libFuzzer target: every operation of the table, called the way the bridges call it, with
// arguments made from the input, in one temporary working directory for the whole run.
//
// Input: the first line names the operation (an unknown first line picks one by its hash), the
// rest is the JSON array of arguments. Text that is not JSON is passed as one text argument, so
// that malformed records still reach the operations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/desktop.h"
#include "app/operations.h"
#include "store/sqlite/db.h"

namespace {

std::unique_ptr<Desktop> desktop;

// Overwriting writes beside whatever path it is given; the fuzzer runs as root and must not
// write outside its folder. Paths that would leave it are moved into "outside/".
json confined_path(const json &value) {
  if (!value.is_string())
    return value;
  const std::filesystem::path path(value.get<std::string>());
  bool leaves = path.is_absolute();
  for (const auto &part : path)
    if (part == "..")
      leaves = true;
  if (!leaves)
    return value;
  std::filesystem::create_directories("outside");
  return json((std::filesystem::path("outside") / path.filename()).string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string folder;
  if (const char *given = std::getenv("FUZZ_WORKDIR")) {
    folder = given;
    std::filesystem::create_directories(folder);
  } else {
    folder = (std::filesystem::temp_directory_path() / "druckkontor-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
  }
  if (chdir(folder.c_str()) != 0) {
    std::perror("chdir");
    std::abort();
  }
  init_db();
  // No script file: every dialog is cancelled and every question answered no.
  desktop = make_scripted_desktop(std::filesystem::absolute("no-answers"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view first_line = input.substr(0, line_end);
  const std::string_view rest =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  const auto &table = operation_table();
  const Operation *op = nullptr;
  for (const auto &candidate : table)
    if (candidate.name == first_line)
      op = &candidate;
  if (!op)
    op = &table[std::hash<std::string_view>{}(first_line) % table.size()];

  json args = json::parse(rest, nullptr, false);
  if (args.is_discarded()) {
    // The bridges only ever hand over parsed JSON, whose text is valid UTF-8.
    json text(std::string{rest});
    try {
      (void)text.dump();
    } catch (const json::exception &) {
      return 0;
    }
    args = json::array({text});
  } else if (!args.is_array()) {
    args = json::array({args});
  }
  // Mostly call with a fitting count so the operation itself runs; the count check is simple.
  if (!args.empty() || op->min_args > 0) {
    while (args.size() < op->min_args)
      args.push_back(nullptr);
    while (args.size() > op->max_args && size % 7 != 0)
      args.erase(args.size() - 1);
  }
  if (op->name == "overwrite_document_py" && args.size() >= 5)
    args[4] = confined_path(args[4]);

  // Whatever comes back has to travel to the page as JSON text, which the outcome carries.
  (void)call_operation(*desktop, op->name, args);
  return 0;
}
