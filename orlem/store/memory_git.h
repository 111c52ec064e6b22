#pragma once
// Every automatic change to a persona's memory becomes a commit of a local git
// repository, so that the owner can read what was learned, when and from whom,
// and undo it with ordinary git tools. git runs as an outside program through
// the shell, under a time limit, and never reads the settings of the user who
// runs the agent: each run gets a private, empty configuration folder of its
// own, no system or global configuration and no system attributes, an
// environment of ours (no variable of the agent's, GIT_* included), no hooks
// and no file monitor, and commits as "orlem" with one fixed local address
// into the folder's own .git only. A folder that is a link, or lies in a
// store folder that is one, is never versioned.

#include <string>
#include <string_view>

namespace orlem {

// The author and committer address of every memory commit.
inline constexpr std::string_view kMemoryCommitterAddress = "orlem@localhost";

// Runs the command in the shell and gives what it wrote on its standard output
// and error (read through a pipe, up to a cap) without trailing blanks (space
// and 0x09 to 0x0D). The exit status is not looked at; a directory that is
// missing or a link (see above), a command that writes nothing or a command
// that cannot be run gives an empty text.
std::string run_captured(std::string_view dir, std::string_view command);

// Makes dir a repository on first use (with a .gitignore for the capture
// file), stages everything in it but files larger than 64 MiB (which the store
// never writes; each is told in one log line), commits with the message when
// something is staged, and gives the short hash of the head: the new commit, the previous
// head when nothing changed, or git's or the shell's error text. Bytes of the
// message below 0x20 but LF become blanks.
std::string memory_git_commit(std::string_view dir, std::string_view message);

}  // namespace orlem
