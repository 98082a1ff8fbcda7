#include "core/allocator.h"

#include <cstdint>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

void keep_working_memory() {
  // A document is a few hundred small objects of libharu's plus zlib's deflate state (about
  // 256 KB, allocated and freed for every compressed stream). With glibc's defaults (trim at
  // 128 KB) the heap top is returned with brk after every document, and the next one pays for
  // the TLB flush and for faulting the pages in again: three quarters of a render's time.
  //
  // Free memory at the heap top is returned only once more than 4 MiB of it lie unused, so
  // the working set of even a long document stays, while a large one-off peak still goes.
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  // When the heap must grow, it grows by 1 MiB more than asked, and a trim leaves that much:
  // growing to a render's working set takes one brk, not one per page of objects. Pages that
  // are never touched cost no resident memory.
  mallopt(M_TOP_PAD, 1024 * 1024);
  // Blocks of 1 MiB and more get their own mapping and go back to the kernel when freed (the
  // text of a long customer list, say). Fixing the value also stops glibc from raising the
  // threshold, and with it the trim threshold, after the first large block is freed.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // Browser mode answers on a pool of threads, and each thread would otherwise get an arena of
  // its own that keeps its own working set; four keep the idle memory independent of how many
  // threads have served. Four, not fewer: the Belege list walks its folders and reads its
  // project files on four threads (book/index.cpp, filing/kunden_walk.cpp), which allocate
  // as they go and with two arenas spent a third of their time waiting for one.
  mallopt(M_ARENA_MAX, ALLOCATOR_ARENAS);
  // Small blocks are merged with their free neighbours as they are freed instead of waiting in
  // the fast bins. A reply such as the customer list is nearly two hundred thousand strings
  // and objects freed at once: parked in the fast bins, every one of them is touched a second
  // time when the next large block (SQLite's page cache, the list's own array) makes glibc
  // consolidate them: about a fifth of the time the customer list took.
  mallopt(M_MXFAST, 0);
}

namespace {

// Tells the kernel `advice` for the whole pages between `begin` and `end`: the partial ones at
// either end may hold the allocator's own bookkeeping or another block. Advice only, so a
// refusal changes nothing that follows.
void advise_whole_pages(char *begin, char *end, int advice) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (from < to)
    (void)madvise(reinterpret_cast<void *>(from), to - from, advice);
}

// Below the mmap threshold set above a text lives in the heap, which keeps its memory anyway.
constexpr std::size_t LARGE_TEXT = 1024 * 1024;

std::mutex room_mutex;
std::string kept_room; // guarded by room_mutex; empty, its capacity is the point

} // namespace

void prefault_for_writing(char *begin, char *end) {
  advise_whole_pages(begin, end, MADV_POPULATE_WRITE);
}

std::string take_text_room() {
  std::string room;
  {
    const std::lock_guard lock(room_mutex);
    room.swap(kept_room);
  }
  return room;
}

void keep_text_room(std::string text) {
  if (text.capacity() < LARGE_TEXT)
    return;
  text.clear();
  // MADV_FREE, not MADV_DONTNEED: the pages stay mapped and are written again without a fault
  // or the kernel clearing them, unless the kernel needed them meanwhile; then they come back
  // as fresh pages. Nothing in them is read before it is written again.
  advise_whole_pages(text.data(), text.data() + text.capacity(), MADV_FREE);
  {
    const std::lock_guard lock(room_mutex);
    if (text.capacity() > kept_room.capacity())
      text.swap(kept_room);
  }
  // The smaller of two rooms (two large answers at once in browser mode) goes here, unlocked.
}
