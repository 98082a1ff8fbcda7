// The test seam behind --desktop-script: answers come from the lines of a file, and every
// dialog and folder request is logged as one JSON line so that tests can check what was asked.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "app/desktop.h"
#include "core/json.h"

namespace {

std::string json_text(const std::string &value) {
  // Paths need not be UTF-8; the log still has to stay readable JSON.
  return json(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

class ScriptedDesktop final : public Desktop {
public:
  explicit ScriptedDesktop(const std::filesystem::path &script)
      : script_(std::filesystem::absolute(script)), log_(script_.string() + ".log") {}

  std::optional<std::string> open_file(const OpenFileRequest &request) override {
    std::lock_guard lock(mutex_);
    append_log("{\"kind\": \"open\", \"title\": " + json_text(request.title) +
               ", \"filter_name\": " + json_text(request.filter_name) +
               ", \"pattern\": " + json_text(request.pattern) + ", \"start_folder\": " +
               json_text(std::filesystem::absolute(request.start_folder).string()) + "}");
    const std::optional<std::string> answer = next_answer();
    if (!answer || answer->empty() || *answer == "cancel")
      return std::nullopt;
    return std::filesystem::absolute(*answer).string();
  }

  std::optional<bool> ask_yes_no(const std::string &title, const std::string &message) override {
    std::lock_guard lock(mutex_);
    append_log("{\"kind\": \"question\", \"title\": " + json_text(title) +
               ", \"message\": " + json_text(message) + "}");
    const std::optional<std::string> answer = next_answer();
    if (!answer || *answer == "no")
      return false;
    if (*answer == "yes")
      return true;
    if (*answer == "cancel")
      return std::nullopt;
    throw std::runtime_error("Skript-Antwort auf eine Ja/Nein-Frage muss \"yes\", \"no\" oder "
                             "\"cancel\" sein, erhalten: " +
                             *answer);
  }

  // A folder request takes no answer, unless the next line asks it to fail: scripts written
  // for the dialogs alone keep their meaning.
  void open_folder(const std::filesystem::path &absolute_path) override {
    std::lock_guard lock(mutex_);
    append_log("{\"kind\": \"open_folder\", \"path\": " +
               json_text(std::filesystem::absolute(absolute_path).string()) + "}");
    const std::optional<std::string> next = peek_answer();
    if (!next || !next->starts_with(OPEN_FOLDER_FAILS))
      return;
    next_answer();
    std::string reason = next->substr(OPEN_FOLDER_FAILS.size());
    reason.erase(0, reason.find_first_not_of(' '));
    if (reason.empty())
      reason = "Dateimanager meldet einen Fehler";
    throw std::runtime_error(reason);
  }

  std::optional<std::string> save_file(const SaveFileRequest &request) override {
    std::lock_guard lock(mutex_);
    append_log("{\"kind\": \"save\", \"title\": " + json_text(request.title) +
               ", \"filter_name\": " + json_text(request.filter_name) +
               ", \"pattern\": " + json_text(request.pattern) + ", \"start_folder\": " +
               json_text(std::filesystem::absolute(request.start_folder).string()) +
               ", \"suggested_name\": " + json_text(request.suggested_name) + "}");
    const std::optional<std::string> answer = next_answer();
    if (!answer || answer->empty() || *answer == "cancel")
      return std::nullopt;
    return std::filesystem::absolute(*answer).string();
  }

  void open_document(const std::filesystem::path &absolute_path) override {
    std::lock_guard lock(mutex_);
    append_log("{\"kind\": \"open_document\", \"path\": " +
               json_text(std::filesystem::absolute(absolute_path).string()) + "}");
  }

private:
  static constexpr std::string_view OPEN_FOLDER_FAILS = "open_folder fails:";

  std::optional<std::string> next_answer() {
    std::optional<std::string> line = peek_answer();
    if (line)
      ++used_;
    return line;
  }

  // The script is read afresh for every answer, so a test may add lines while the program runs.
  std::optional<std::string> peek_answer() const {
    std::ifstream in(script_, std::ios::binary);
    std::string line;
    for (std::size_t index = 0; std::getline(in, line); ++index) {
      if (index < used_)
        continue;
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      return line;
    }
    return std::nullopt;
  }

  // One write per line with O_APPEND: the line is in the log before the operation returns.
  void append_log(const std::string &line) {
    const std::string text = line + "\n";
    const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
      throw std::system_error(errno, std::generic_category(),
                              "Skript-Protokoll kann nicht geöffnet werden");
    const ssize_t written = write(fd, text.data(), text.size());
    const int error = errno;
    close(fd);
    if (written != static_cast<ssize_t>(text.size()))
      throw std::system_error(written < 0 ? error : EIO, std::generic_category(),
                              "Skript-Protokoll kann nicht geschrieben werden");
  }

  std::mutex mutex_;
  std::filesystem::path script_;
  std::filesystem::path log_;
  std::size_t used_ = 0;
};

} // namespace

std::unique_ptr<Desktop> make_scripted_desktop(const std::filesystem::path &script) {
  return std::make_unique<ScriptedDesktop>(script);
}
