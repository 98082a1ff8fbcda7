/*
 * Checks parse_command_line against tables of argument lists, and the help and version texts for
 * their required content. Each row holds the arguments and what must come out; one loop per table
 * parses the row and compares the result. The tables separate accepted command lines, refused ones
 * and the handling of the data folder.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

namespace {

using Action = StartOptions::Action;

// Covers both spellings of a value ("--port 8080" and "--port=0") and the defaults that remain
// when an option is absent: run, no serve, port 0 and no script.
TEST(CommandLine, AcceptsTheDocumentedWaysToStart) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool serve;
    int port;
    std::optional<std::string> script;
  };
  // In the last row --serve comes before --help and is kept, while --bogus comes after it and is
  // never looked at.
  const std::vector<Case> cases = {
      {{}, Action::run, false, 0, std::nullopt},
      {{"--serve"}, Action::run, true, 0, std::nullopt},
      {{"--serve", "--port", "8080"}, Action::run, true, 8080, std::nullopt},
      {{"--port=0", "--serve"}, Action::run, true, 0, std::nullopt},
      {{"--serve", "--port", "65535"}, Action::run, true, 65535, std::nullopt},
      // Desktop mode keeps the port for its fallback to browser mode.
      {{"--port", "9000"}, Action::run, false, 9000, std::nullopt},
      {{"--desktop-script", "antworten.txt"}, Action::run, false, 0, "antworten.txt"},
      {{"--serve", "--desktop-script=a b.txt"}, Action::run, true, 0, "a b.txt"},
      {{"--help"}, Action::help, false, 0, std::nullopt},
      {{"-h"}, Action::help, false, 0, std::nullopt},
      {{"--version"}, Action::version, false, 0, std::nullopt},
      {{"--list-operations"}, Action::list_operations, false, 0, std::nullopt},
      {{"--serve", "--help", "--bogus"}, Action::help, true, 0, std::nullopt},
  };
  for (const auto &c : cases) {
    // Names the row in a failure message, since the checks below are the same lines for every row.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine parsed = parse_command_line(c.args);
    // Has to be an ASSERT: the lines below dereference options, which is empty after an error.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action);
    EXPECT_EQ(parsed.options->serve, c.serve);
    EXPECT_EQ(parsed.options->port, c.port);
    // A row without a script also checks that none was set, so a stray value would be noticed.
    if (c.script) {
      ASSERT_TRUE(parsed.options->desktop_script);
      EXPECT_EQ(parsed.options->desktop_script->string(), *c.script);
    } else {
      EXPECT_FALSE(parsed.options->desktop_script);
    }
  }
}

// A refusal must leave options empty and give one line that starts with the program name and
// mentions the culprit.
TEST(CommandLine, RefusesWrongInputWithOneLineNamingIt) {
  struct Case {
    std::vector<std::string> args;
    std::string named; // what the message must mention
  };
  // The row with "-1" shows that a value may begin with a dash and is then refused as a number,
  // not as an option. For an empty port there is nothing to echo, so that row looks for
  // "Portnummer" instead. The last row expects each control character as '?'.
  const std::vector<Case> cases = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"--serve", "extra"}, "extra"},
      {{"--port"}, "--port"},
      {{"--port", "65536"}, "65536"},
      {{"--port", "-1"}, "-1"},
      {{"--port", "80a"}, "80a"},
      {{"--port", ""}, "Portnummer"},
      {{"--port", " 80"}, " 80"},
      {{"--desktop-script"}, "--desktop-script"},
      {{"--desktop-script="}, "--desktop-script"},
      {{"--serve=1"}, "--serve"},
      {{"--help=yes"}, "--help"},
      {{"--list-operations=1"}, "--list-operations"},
      {{"--data"}, "--data"},
      {{"--data="}, "--data"},
      {{"--bo\ngus\r"}, "--bo?gus?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine parsed = parse_command_line(c.args);
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.starts_with("druckkontor: ")) << parsed.error;
    EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
    // Checked for every row, although only the last one puts line breaks into its argument.
    EXPECT_EQ(parsed.error.find_first_of("\n\r"), std::string::npos) << parsed.error;
  }
}

// The "~" must come through unchanged, because the parser knows no home folder; expand_home
// replaces it.
TEST(CommandLine, DataFolderIsKeptAsGivenForTheProgramToExpand) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> data;
  } cases[] = {
      {{"--serve"}, std::nullopt},
      {{"--data", "~/Druckkontor"}, "~/Druckkontor"},
      {{"--data=Daten Firma", "--serve"}, "Daten Firma"},
      {{"--serve", "--data", "/srv/daten"}, "/srv/daten"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    // Compares two optionals, so a row with nullopt also requires that no folder was set.
    EXPECT_EQ(parsed.options->data_folder, c.data);
  }
}

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = usage_text();
  for (const char *option : {"--data", "--serve", "--port", "--desktop-script", "--help",
                             "--version", "--list-operations"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // The version text must hold the program name, the version and a final line break.
  EXPECT_TRUE(version_text().starts_with("druckkontor "));
  EXPECT_NE(version_text().find(DRUCKKONTOR_VERSION), std::string::npos);
  EXPECT_TRUE(version_text().ends_with("\n"));
}

} // namespace
