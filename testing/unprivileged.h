#pragma once
// Running a piece of a test as an ordinary user. CI runs as root, where the
// code under test takes other roads (the sandbox's programs become "nobody",
// files of every owner can be opened): the unprivileged road is tested in a
// child process that has dropped to "nobody".

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk_testing {

// The unprivileged account the child becomes.
inline constexpr unsigned kNobody = 65534;

// Forks, drops the child to kNobody (groups, group and user, for good) and
// gives what `work` returned there. nullopt when this process is not root, so
// that it cannot drop, or when the child did not end cleanly; `why` then says
// which. Everything `work` needs must be readable by that account; what it
// makes belongs to it. gtest's assertions do not reach the parent from there:
// `work` only computes, the parent compares.
std::optional<std::string> run_as_nobody(const std::function<std::string()>& work, std::string* why = nullptr);

// `work` run as an ordinary user: in a child dropped to kNobody when this
// process is root (as run_as_nobody), else here, as the user it runs as.
std::optional<std::string> as_ordinary_user(const std::function<std::string()>& work, std::string* why = nullptr);

// One run of `work` for each road this process can take: as the account it
// runs under, and as kNobody as well when that is root. Each result is
// labelled "root", "ordinary user" or "nobody (dropped from root)"; a failed
// child gives its reason as the result.
struct RoadResult {
  std::string road;
  std::string result;
};
std::vector<RoadResult> on_every_road(const std::function<std::string()>& work);

// For a program a test starts itself (AgentProcess): the words that start it
// as kNobody when this process is root (setpriv, every group dropped), to go
// before the program's own; none when this process is no root, so that the
// program runs as the ordinary user it already is.
std::vector<std::string> as_nobody_command();

// Hands the tree at the path (links themselves, never what they lead to) to
// kNobody when this process is root, so that a program started through
// as_nobody_command can use it. True when done, or when there is nothing to
// do.
bool give_to_nobody(const std::string& path);

}  // namespace vesk_testing
