#pragma once
// The frame table <app_dir>/gui_lut.tsv: what the full vision model said of
// a frame, found again by the frame hash. One row a frame: hash, application
// name and description (both escaped), save count, saved at (Unix seconds).
// At most 512 rows.

#include <string>
#include <string_view>

namespace env {

// The description of the nearest row within Hamming distance 6 (the first
// of equal ones), with its distance; false when there is none or the nearest
// row's description is empty.
bool gui_lut_lookup(std::string_view app_dir, std::string_view hash, std::string& description, int64_t& distance);

// Adds the row, or refreshes every row of that hash (name, description, count
// plus one, time), keeping at most 511 other rows. Nothing happens for an
// empty directory or description or a hash not 16 bytes long. The table is
// replaced whole, never written in place. A table file that is there but no
// table (a folder, a huge file, one that cannot be read) is never written
// over: the row is held (platform/held_writes) and goes into the table once
// it reads or is gone, its saves added to the row's count there, at the next
// save or look-up, a beat or the stop.
void gui_lut_save(std::string_view app_dir, std::string_view hash, std::string_view app_name,
                  std::string_view description);

}  // namespace env
