#pragma once
// The temporary file of an atomic rewrite (write_file_atomic): it lies beside
// the file it replaces, named ".<name>.tmp-<pid>-<n>" for the writer's process
// and a counter of its own. A writer killed between making it and renaming it
// over the file leaves it behind, and nothing else ever takes it away.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// ".<name>.tmp-<pid>-" with this process's id: a counter completes the name.
std::string atomic_temp_stem(std::string_view name);

// The writer's process id, when the entry name is such a temporary name.
std::optional<pid_t> atomic_temp_writer(std::string_view entry);

// A glob (one path part; "*" and "?" never match "/") that every such name
// matches, for tools that leave them out by pattern.
inline constexpr std::string_view kAtomicTempGlob = ".?*.tmp-[0-9]*-[0-9]*";

// Removes from the folder, and from the folders below it down to `depth`
// levels, every regular file with such a name whose writer no longer runs. A
// process that runs under that id keeps the file, even when it is another
// program that has come to reuse the id. Each folder is opened by the rule of
// file_open (a folder that is a link is passed over, and no link below is
// followed) and its files are removed by name from that open folder; no .git
// is entered. Nothing is logged: what goes was never a file of anyone's.
void remove_dead_atomic_temps(const std::string& folder, int depth);

}  // namespace platform
