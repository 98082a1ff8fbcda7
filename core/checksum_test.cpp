/*
 * Checks the digest of text against published values, and the digest of a file against that of the
 * same bytes in memory.
 */
#include "core/checksum.h"

#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/workdir.h"

TEST(Checksum, KnownDigestsAndFileAgreeWithBytes) {
  // FIPS 180-2 examples.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  ScopedWorkdir dir;
  // Larger than one read, so that the pieces must join up.
  const std::string bytes(200000, 'x');
  const auto path = dir.path() / "datei.bin";
  // The stream is a temporary, so it is flushed and closed before the file is read back.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(sha256_of_file(path), sha256_hex(bytes));
  EXPECT_THROW(sha256_of_file(dir.path() / "fehlt"), std::system_error);
}
