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
  link_outside,      // a link to a regular file outside the folder (outside_target)
  dangling_link,     // a link to nothing: a writer that followed it would make a file there
};

inline constexpr Hostile kEveryHostile[] = {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory,
                                            Hostile::oversized};

// What may stand where a program writes or appends a file: each must make the
// write fail with one log line, and leave the thing and anything it points to
// as they were.
inline constexpr Hostile kEveryPlanted[] = {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory,
                                            Hostile::link_outside, Hostile::dangling_link};

// Where the two links point: beside the path's folder, in that folder's
// parent, so plant them one folder down in a temporary tree. The outside file
// holds kOutsideText; the dangling link's target is never made.
std::string outside_target(const std::string& path);
inline constexpr const char* kOutsideText = "outside the folder: never read, never written\n";

// A short name of the kind, fit for a file name.
const char* hostile_name(Hostile kind);

// Plants it at the path, making the parents; the oversized file has cap + 1
// bytes (sparse: it takes no room on disk). True when it is there.
bool plant_hostile(const std::string& path, Hostile kind, std::size_t cap);

// The log line a reader with that cap gives for it, line feed included.
std::string refused_line(const std::string& path, Hostile kind, std::size_t cap);

// True when the path still holds what was planted: nothing wrote over it, nor
// over what a link points to (the outside file unchanged, the dangling link's
// target still not there).
bool still_hostile(const std::string& path, Hostile kind, std::size_t cap);

}  // namespace vesk_testing
