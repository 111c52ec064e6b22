#pragma once
// Faults that a real disk shows only rarely, brought about on purpose in the
// test program itself: a read that fails part-way through a file, and a
// folder swapped for a link right after a writer has opened it. Each takes
// effect once armed and is gone again with clear_file_faults; until then
// every call goes on to the system as usual.

#include <sys/types.h>

#include <string>

namespace vesk_testing {

// Reads (pread) of the file now at the path, at or past the offset, fail with
// an I/O error.
void fail_reads_past(const std::string& path, off_t offset);

// The first time the folder is opened as a folder from here on, it is moved
// to `<folder>.moved` and a link to `target` takes its place, right after
// that open: whoever goes on by the folder's path lands in the target.
void swap_folder_after_open(const std::string& folder, const std::string& target);

// Whether the armed swap has happened.
bool folder_swapped();

void clear_file_faults();

}  // namespace vesk_testing
