#pragma once
// Reading the data files the web chat server serves and searches (page, icon,
// token, tier-0 banks) with a bound: only a regular file, opened without
// blocking so that a FIFO in its place cannot stall the one thread, and never
// more than its kind's cap.

#include <cstddef>
#include <optional>
#include <string>

namespace trennit {

// The whole file; nullopt when it cannot be opened, is not a regular file,
// cannot be read, or holds more than `cap` bytes.
std::optional<std::string> read_data_file(const std::string& path, std::size_t cap);

}  // namespace trennit
