#pragma once
// How the C library's allocator treats the memory of this long-running program.

/// Keeps the few hundred kilobytes that rendering a document needs in the heap between
/// documents instead of handing them back to the kernel after each one and faulting them in
/// again for the next. Call once at start-up, before any thread starts.
void keep_working_memory();

/// Faults in the whole pages between `begin` and `end`, memory the caller owns and is about to
/// write, with one call into the kernel instead of a trap per page. Only an optimisation:
/// where the kernel cannot, the pages are faulted in as they are written.
void prefault_for_writing(char *begin, char *end);
