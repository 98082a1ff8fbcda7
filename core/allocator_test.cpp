/*
 * Checks that the memory of a large text survives the trip through keep_text_room and
 * take_text_room, and that the larger of two rooms is the one kept. The kept room is shared by the
 * whole process, so each test empties it before it starts.
 */
#include "core/allocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::size_t MIB = 1024 * 1024;

std::string text_of(std::size_t size, char fill) { return std::string(size, fill); }

TEST(TextRoom, LargeRoomComesBackEmptyAndWritable) {
  (void)take_text_room(); // whatever earlier tests left
  // The extra 123 bytes keep the length off a page boundary, so the room ends in a partial page
  // that is not given up to the kernel.
  std::string text = text_of(5 * MIB + 123, 'x');
  const char *memory = text.data();
  const std::size_t capacity = text.capacity();
  keep_text_room(std::move(text));

  std::string room = take_text_room();
  EXPECT_TRUE(room.empty());
  // The same address shows that the buffer itself was handed over, not copied.
  EXPECT_EQ(room.data(), memory);
  EXPECT_EQ(room.capacity(), capacity);
  // Every byte of the room, the ones in pages given up to the kernel included, holds what is
  // written next, and the string around it is intact.
  for (std::size_t i = 0; i < capacity; ++i)
    room.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(room.data(), memory);
  // A step just below 4096 skips no 4 KiB page and shifts the offset within each.
  for (std::size_t i = 0; i < capacity; i += 4093)
    ASSERT_EQ(room[i], static_cast<char>('a' + i % 26)) << i;
  EXPECT_TRUE(take_text_room().empty()) << "a room is handed out once";
}

TEST(TextRoom, KeepsOnlyTheLargestOfLargeRooms) {
  (void)take_text_room();
  struct Case {
    const char *what;
    // `kept_at_least` 0 means that neither text was large enough to be kept.
    std::size_t first, second, kept_at_least;
  };
  const Case cases[] = {
      {"small texts live in the heap", 1000, 64 * 1024, 0},
      {"a small one does not replace a large one", 2 * MIB, 1000, 2 * MIB},
      {"the larger of two", 2 * MIB, 8 * MIB, 8 * MIB},
      {"the larger, whichever came first", 8 * MIB, 2 * MIB, 8 * MIB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    keep_text_room(text_of(c.first, 'a'));
    keep_text_room(text_of(c.second, 'b'));
    const std::string room = take_text_room();
    EXPECT_TRUE(room.empty());
    if (c.kept_at_least == 0)
      EXPECT_LT(room.capacity(), MIB);
    else
      EXPECT_GE(room.capacity(), c.kept_at_least);
    EXPECT_LT(take_text_room().capacity(), MIB) << "nothing is left behind";
  }
}

} // namespace
