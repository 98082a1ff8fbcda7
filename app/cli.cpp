/*
 * Turns the argument list into either filled start options or one German error line, and holds the
 * help and version texts. A single pass from left to right ends at the first mistake, or at the
 * first request for help, the version or the list of operations, so nothing after those is looked
 * at. Values are checked here for form alone, such as the port's range; folders, scripts and
 * database addresses are handed on unopened. Whether --copy-to clashes with another option is
 * decided after the pass, so their order does not matter.
 */
#include "app/cli.h"

#include <charconv>
#include <string_view>

namespace {

// An argument echoed in an error must not break the promise of a single line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text)
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

// The whole text must be a decimal number from 0 to 65535. For "80x" from_chars stops at the x, so
// ptr is not end; "99999999999" does not fit an int and sets ec; "70000" and "-1" parse but fail
// the range check; "+80" and " 80" are refused by from_chars itself.
std::optional<int> parse_port(std::string_view text) {
  int port = -1;
  const auto *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || ptr != end || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

// Leaving the options empty is what marks the result as an error. Text echoed from the arguments
// goes through printable() before it gets here.
CommandLine failure(std::string message) {
  return {std::nullopt, "druckkontor: " + std::move(message) + " (Hilfe: druckkontor --help)"};
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string> &args) {
  StartOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The views point into args, which outlives the loop; what the options keep is copied out of
    // them.
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Splits at the first "=" only: "--port=8080" becomes the name "--port" and the value "8080",
    // and further equals signs stay in the value. "--data=" yields an empty value, which is
    // different from no value at all.
    if (arg.starts_with("--")) {
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }
    // Moves i past the argument it takes, so call it once per option and only for options that
    // need a value. The next argument is taken whatever it looks like: "--data --serve" names a
    // folder called "--serve".
    const auto takes_value = [&]() -> std::optional<std::string_view> {
      if (inline_value)
        return inline_value;
      if (i + 1 < args.size())
        return std::string_view(args[++i]);
      return std::nullopt;
    };

    if (name == "--help" || name == "-h") {
      if (inline_value)
        return failure("--help erwartet keinen Wert");
      options.action = StartOptions::Action::help;
      return {options, {}};
    }
    if (name == "--version") {
      if (inline_value)
        return failure("--version erwartet keinen Wert");
      options.action = StartOptions::Action::version;
      return {options, {}};
    }
    if (name == "--list-operations") {
      if (inline_value)
        return failure("--list-operations erwartet keinen Wert");
      options.action = StartOptions::Action::list_operations;
      return {options, {}};
    }
    if (name == "--serve") {
      if (inline_value)
        return failure("--serve erwartet keinen Wert");
      options.serve = true;
    } else if (name == "--port") {
      // An empty value, as in "--port=", gets as far as parse_port() and is reported as an invalid
      // number, not as a missing one.
      const auto value = takes_value();
      if (!value)
        return failure("--port erwartet eine Portnummer");
      const auto port = parse_port(*value);
      if (!port)
        return failure("ungültige Portnummer: " + printable(*value) + " (erlaubt: 0 bis 65535)");
      // A repeated option overwrites the earlier value: "--port 1 --port 2" leaves 2.
      options.port = *port;
    } else if (name == "--desktop-script") {
      const auto value = takes_value();
      if (!value || value->empty())
        return failure("--desktop-script erwartet eine Datei");
      options.desktop_script = std::filesystem::path(std::string(*value));
    } else if (name == "--data") {
      const auto value = takes_value();
      if (!value || value->empty())
        return failure("--data erwartet einen Ordner");
      options.data_folder = std::string(*value);
    } else if (name == "--database" || name == "--copy-to") {
      const auto value = takes_value();
      if (!value || value->empty())
        return failure(std::string(name) + " erwartet eine Datenbankadresse (postgresql://…)");
      (name == "--database" ? options.database : options.copy_to) = std::string(*value);
    } else if (arg.starts_with("-")) {
      // Echoes arg rather than name, so the user sees "--foo=1" as typed. A lone "-" ends up here
      // too.
      return failure("unbekannte Option: " + printable(arg));
    } else {
      return failure("unerwartetes Argument: " + printable(arg));
    }
  }
  // --data and --port are accepted beside --copy-to.
  if (options.copy_to && (options.database || options.serve || options.desktop_script))
    return failure("--copy-to kopiert nur und verträgt sich nicht mit --database, --serve oder "
                   "--desktop-script");
  return {options, {}};
}

// The option names and the port rule are repeated here by hand, so a change to the parser needs
// the same change in this text.
std::string usage_text() {
  return "Aufruf: druckkontor [--data ORDNER] [--database URL] [--serve] [--port N]\n"
         "                   [--desktop-script DATEI]\n"
         "       druckkontor [--data ORDNER] --copy-to URL\n"
         "\n"
         "Druckkontor verwaltet Kunden, Angebote, Rechnungen und Lieferscheine.\n"
         "Die Daten liegen im Datenordner (kunden.db, firma.db, einstellungen.db und der\n"
         "Ordner Kunden): im aktuellen Arbeitsverzeichnis oder in dem Ordner, den --data nennt.\n"
         "Der Eintrag im Anwendungsmenü startet mit --data ~/Druckkontor.\n"
         "\n"
         "Ohne Optionen öffnet sich ein Fenster. Ohne Bildschirm startet der Browser-Modus.\n"
         "Ein zweiter Start des Fensters auf demselben Datenordner holt das laufende Fenster\n"
         "nach vorn.\n"
         "\n"
         "  --data ORDNER           Datenordner (wird angelegt, wenn er fehlt); ein ~ am\n"
         "                          Anfang steht für den Persönlichen Ordner.\n"
         "  --serve                 Browser-Modus: bedient die Seiten nur auf 127.0.0.1 und\n"
         "                          schreibt als erste Zeile die Adresse mit Zugangsschlüssel.\n"
         "  --port N                Port für den Browser-Modus (0 oder ohne: ein freier Port).\n"
         "  --database URL          Mehrere Arbeitsplätze: Kunden, Firmendaten, Einstellungen,\n"
         "                          Journal, Zahlungen und alle abgelegten Dateien liegen in\n"
         "                          der PostgreSQL-Datenbank postgresql://BENUTZER@SERVER/DB\n"
         "                          (auch als Zeile „database = URL“ in datenbank.conf im\n"
         "                          Datenordner). Das Passwort steht in ~/.pgpass.\n"
         "  --copy-to URL           Kopiert den Datenordner in die leere Datenbank URL, prüft\n"
         "                          jede Datei an ihrer Prüfsumme und nennt, was kopiert wurde.\n"
         "  --desktop-script DATEI  Für Tests: Dialoge und Dateimanager werden durch die\n"
         "                          Zeilen von DATEI ersetzt und in DATEI.log protokolliert.\n"
         "  --help                  Diese Hilfe.\n"
         "  --version               Die Version.\n"
         "  --list-operations       Die Namen der Operationen, die die Seiten aufrufen,\n"
         "                          einer je Zeile.\n";
}

std::string version_text() {
  std::string text = "druckkontor ";
  text.append(DRUCKKONTOR_VERSION).append("\n");
  return text;
}
