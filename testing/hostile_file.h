#pragma once
// What a hostile or broken disk can put where a state or data file should be:
// every reader of such a file must refuse these without hanging, aborting or
// reading them whole, and say so in one log line.

#include <cstddef>
#include <string>

namespace vesk_testing {

enum class Hostile {
  fifo,              // a named pipe nobody writes to: a blocking open waits forever
  link_to_dev_zero,  // a link to an endless device
  directory,
  oversized,         // a sparse regular file one byte over the reader's cap
};

inline constexpr Hostile kEveryHostile[] = {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory,
                                            Hostile::oversized};

// A short name of the kind, fit for a file name.
const char* hostile_name(Hostile kind);

// Plants it at the path, making the parents; the oversized file has cap + 1
// bytes (sparse: it takes no room on disk). True when it is there.
bool plant_hostile(const std::string& path, Hostile kind, std::size_t cap);

// The log line a reader with that cap gives for it, line feed included.
std::string refused_line(const std::string& path, Hostile kind, std::size_t cap);

// True when the path still holds what was planted: nothing wrote over it.
bool still_hostile(const std::string& path, Hostile kind, std::size_t cap);

}  // namespace vesk_testing
