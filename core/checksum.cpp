/*
 * Computes SHA-256 as lower-case hex, for bytes in memory or for a file. Both ways run started,
 * add and finished in that order on one context; a failing step throws, so no partial digest is
 * returned.
 */
#include "core/checksum.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The context frees itself, also when the check below throws.
Context started() {
  Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 nicht verfügbar");
  return context;
}

void add(const Context &context, const void *data, std::size_t size) {
  if (EVP_DigestUpdate(context.get(), data, size) != 1)
    throw std::runtime_error("SHA-256 fehlgeschlagen");
}

std::string finished(const Context &context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
    throw std::runtime_error("SHA-256 fehlgeschlagen");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x4F becomes "4f", so 32 bytes give 64 characters.
    hex.push_back(HEX[digest[i] >> 4]);
    hex.push_back(HEX[digest[i] & 0xF]);
  }
  return hex;
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
  const Context context = started();
  add(context, bytes.data(), bytes.size());
  return finished(context);
}

std::string sha256_of_file(const std::filesystem::path &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(),
                            "Datei kann nicht gelesen werden: " + path.string());
  // Closes the file on every way out, including the throws below.
  const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
    close(*f);
    delete f;
  });
  const Context context = started();
  // Read in pieces of 64 KiB, so memory use does not grow with the file.
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(),
                              "Datei kann nicht gelesen werden: " + path.string());
    }
    // End of file; an empty file gets the digest of no bytes.
    if (got == 0)
      break;
    add(context, buffer.data(), static_cast<std::size_t>(got));
  }
  return finished(context);
}
