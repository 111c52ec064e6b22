#pragma once
// Claims about a game: ideas about how it works, each with a test that says
// what to send and which number to watch, graded by reviews after runs. They
// live in the game folder's claims.tsv, one claim a line in the order they
// were added: idea and test (both through tsv_escape), status ("open",
// "proven" or "retired"), supported, contradicted and updated (unix seconds),
// TAB-separated, without a header.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace env {

enum class ClaimStatus : int64_t { open = 0, proven = 1, retired = 2 };

struct Claim {
  int64_t idea_start = 0;  // the idea and the test are spans of the list's text
  int64_t idea_end = 0;
  int64_t test_start = 0;
  int64_t test_end = 0;
  ClaimStatus status = ClaimStatus::open;
  int64_t supported = 0;
  int64_t contradicted = 0;
  int64_t updated = 0;
  bool answered = false;  // a verdict for it was taken from the current answer
  bool dropped = false;   // left out of the file being written
};

// The claims of one game in file order, with one text that holds every idea
// and test.
struct ClaimList {
  std::string text;
  std::vector<Claim> claims;

  std::string_view idea(const Claim& claim) const;
  std::string_view test(const Claim& claim) const;
  // Appends a claim with both texts added to the list's text.
  Claim& add(std::string_view idea, std::string_view test);
};

// 27 claims of two 277-byte texts stay far below; a larger file, or one that
// is no regular file, is refused as corrupt (one log line).
inline constexpr std::size_t kClaimsFileMaxBytes = std::size_t{1} << 20;

// Appends the claims of <game_dir>/claims.tsv to the list. A missing file adds
// none; a line without exactly six fields is skipped; a count that is no
// decimal integer within 64 bits reads as 0; an unknown status reads as open.
// False when the file is there but refused or unreadable: it adds none, and
// nothing may be written over it. Claims held for the file while it was
// refused (claims_update) go into it first, once it reads cleanly.
bool claims_file(std::string_view game_dir, ClaimList& list);

// Appends the claims of a claims.tsv text, by the same rules.
void claims_in(std::string_view text, ClaimList& list);

// Appends LF, the header and LF, then "- <idea>" (and " (test: <test>)" when
// tests are shown) and LF for each claim of the wanted status, newest first,
// at most 7. Nothing at all when none has it; retired claims are never
// listed. Gives how many were listed.
int64_t claim_lines(const ClaimList& list, ClaimStatus wanted, std::string_view header, bool show_tests,
                    std::string& prompt);

}  // namespace env
