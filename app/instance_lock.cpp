#include "app/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string folder_text(const std::filesystem::path &folder) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  return (ec ? folder : absolute).string();
}

int open_lock_file(const std::filesystem::path &folder) {
  const std::string file = (folder / INSTANCE_LOCK_FILE).string();
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
    return fd;
  // A folder the user may read but not write still gets one instance only: a lock file from
  // an earlier start, or else the folder itself, carries the lock (flock needs no write access).
  fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0)
    return fd;
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

InstanceLock lock_data_folder(const std::filesystem::path &data_folder) {
  InstanceLock result;
  const int fd = open_lock_file(data_folder);
  if (fd < 0) {
    result.refusal = "Der Datenordner " + folder_text(data_folder) +
                     " lässt sich nicht sperren: " + std::strerror(errno);
    return result;
  }
  int status;
  do
    status = flock(fd, LOCK_EX | LOCK_NB);
  while (status != 0 && errno == EINTR);
  if (status != 0) {
    const int error = errno;
    close(fd);
    result.held_elsewhere = error == EWOULDBLOCK;
    result.refusal = result.held_elsewhere
                         ? "Druckkontor läuft bereits mit dem Datenordner " +
                               folder_text(data_folder) +
                               ". Ein zweites Programm auf denselben Daten würde dieselben "
                               "Dokumentnummern vergeben; bitte das laufende Druckkontor "
                               "verwenden."
                         : "Der Datenordner " + folder_text(data_folder) +
                               " lässt sich nicht sperren: " + std::strerror(error);
    return result;
  }
  // The holder's process id, for whoever looks at the file; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0 && write(fd, pid.data(), pid.size()) < 0) {
    // Nothing depends on the text.
  }
  // Deliberately never closed: the lock lasts exactly as long as the process.
  result.held = true;
  return result;
}
