#pragma once
// What a writer holds in memory for a file it could not read, until it is in
// the file: one place that keeps it and writes it, for every writer of the
// program's own files. A file refused for any cause (a FIFO, a folder, one
// past its cap, no permission, a root that leads nowhere: a disk mounted
// late) is never written over, so what the run writes meanwhile is held under
// the file's path, and each try (write_held) reads the path once, within its
// cap: while it is still refused nothing happens; once it reads cleanly, or is
// gone, what is held and not there yet is merged into what stands there and
// the result is written, the file's folder made first when it is missing (the
// folders the program makes inside a root, as at a first start). Tries come
// at the writer's own next change of the file, before a reader of the file
// reads it, at every beat and once more at the stop (write_all_held), so what
// is held reaches the file as soon as it reads cleanly, whatever the run does
// next. What is held is let go once a version of the file holds it: a try
// that finds nothing held lacking there (the version the run wrote, or one
// another writer made from it) lets it go, so nothing is merged in twice.
// What the stop cannot write is told there, once for each file: its held
// rows were not kept.
//
// A writer's rows are held as text of its own format, with plain functions
// that merge them: a held path outlives the call and the state that held it
// (a game left, a turn ended). One thread; nothing here is logged but what
// the reads and writes themselves tell (one line for a refused file), the
// lines an append's bound let go (one line with their count once the held
// lines land, or at the stop) and what the stop could not keep.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A writer's answer for one version of its file.
enum class HeldMerge {
  write,  // `version` is to be written: what stands there with what is held and lacking there merged in
  done,   // nothing held is lacking there: it is let go
  wait,   // nothing can be done with this version yet; held on
};

// How one writer's held rows reach their file.
struct HeldKind {
  std::size_t max_bytes = 0;    // a read's cap; for appends, the most bytes held (the oldest lines go first)
  unsigned mode = 0644;         // of the file when written
  unsigned folder_mode = 0700;  // of its folder when it is made (folders above it get 0700)
  // What stands there (read whole; nullptr when nothing is there to keep: no
  // file, or a link that the rewrite replaces) merged with the held rows,
  // which it may change. Unused for appends.
  HeldMerge (*merge)(const std::string& path, const std::string* now, std::string& held,
                     std::string& version) = nullptr;
  // Whether what is held is let go as soon as a version holding it is
  // written: for a writer that keeps its whole file in memory and takes the
  // version in (written). Else it is let go once a later try finds it there.
  bool let_go_when_written = false;
  // Told the version written, when the writer takes it in; may be nullptr.
  void (*written)(const std::string& path, std::string_view version) = nullptr;
  // The held bytes are whole lines appended once the file opens for
  // appending; the file is never read. A link put where the file was refused
  // in the run (its read, or an append) is the user's mend, replaced by a
  // file of the held lines as a rewrite replaces it: what it leads to is
  // never written.
  bool append = false;
};

// The rows held for the path, empty when nothing was held: from now on they
// are held under the kind (the first kind given for the path stays) and the
// writer adds to them.
std::string& hold_rows(const std::string& path, const HeldKind& kind);

// The rows held for the path, or nullptr while nothing is.
std::string* held_rows(const std::string& path);

// One try of the path, as above; nothing at all when nothing is held (one
// look-up). True when nothing is held for it afterwards.
bool write_held(const std::string& path);

// One try of every path held: at each beat.
void write_all_held();

// The same at the stop, the last try: each path still held afterwards is
// told once, "file <path>: what the run held for it was not kept: it never
// read cleanly" (for appends: "file <path>: <n> records of the time it could
// not be written were not kept: it never opened for appending", those its
// bound let go counted in; "1 record ... was" for one), and let go.
void write_all_held_at_stop();

// A whole-file rewrite through the mechanism, for a writer that keeps its
// whole file in memory and saves it whole: the bytes are written
// (write_file_atomic, which tells a failure), and anything held for the
// path is let go; a write that did not land holds the bytes in place of what
// was held, under a kind whose merge writes them as they are (whole_file_kind),
// to be tried at the beat and at the stop. True when written.
bool write_or_hold(const std::string& path, std::string_view bytes, const HeldKind& kind);

// The kind of such a writer's file: the held text is the version written
// (the writer merges a mended file into its memory before it saves), let
// go once written; `max_bytes` is the file's read cap.
HeldKind whole_file_kind(std::size_t max_bytes, unsigned mode = 0644);

// An append of whole lines to a file of the held kind: the rows held for it
// go first, and while the file cannot be appended to (refused, or its
// folder not there), the lines are held, at most max_bytes of them. Lines
// the bound lets go (the oldest first) are counted for the absence and told
// in one line once the held lines land: "file <path>: <n> records of the
// time it could not be written were let go, past the <max_bytes>-byte hold".
void append_or_hold(const std::string& path, std::string_view lines, const HeldKind& kind);

// For tests only: forgets everything held, as a new run starts.
void forget_held();

}  // namespace platform
