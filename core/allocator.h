#pragma once
// How the C library's allocator treats the memory of this long-running program.
#include <string>

/// The C library's allocator arenas the program keeps: as many threads allocate side by side
/// without waiting for each other.
inline constexpr int ALLOCATOR_ARENAS = 4;

/// Keeps the few hundred kilobytes that rendering a document needs in the heap between
/// documents instead of handing them back to the kernel after each one and faulting them in
/// again for the next. Call once at start-up, before any thread starts.
void keep_working_memory();

/// Faults in the whole pages between `begin` and `end`, memory the caller owns and is about to
/// write, with one call into the kernel instead of a trap per page. Only an optimisation:
/// where the kernel cannot, the pages are faulted in as they are written.
void prefault_for_writing(char *begin, char *end);

/// An empty string holding the memory a large text left with keep_text_room, or a new one.
/// For answers of megabytes written again and again (the customer list): fresh memory from the
/// kernel costs about as much as writing the text into it.
std::string take_text_room();

/// Keeps the memory of `text`, once it has been handed on, for the next take_text_room: only
/// the largest room, and only if it is large. Its pages stay resident but are marked free, so
/// the kernel takes them back when memory runs short, without a write to disk or swap.
void keep_text_room(std::string text);
