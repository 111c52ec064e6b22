#include "env/gui/gui_bind_chain.h"

#include "env/base/ascii.h"
#include "env/gui/gui_executor.h"
#include "orlem/store/tsv_escape.h"
#include "platform/clock.h"

namespace env {

namespace {

constexpr int kMaxPieces = 4;
constexpr int64_t kPieceGapMs = 80;

}  // namespace

bool gui_run_bind_chain(std::string_view chain, bool dry, std::string& out) {
  int ran = 0;
  for (std::string_view raw : orlem::split_at(chain, ';')) {
    const std::string_view piece = base::trim_blanks(raw);
    if (piece.empty()) continue;
    if (ran == kMaxPieces) break;
    if (ran > 0) {
      if (!dry) platform::sleep_millis(kPieceGapMs);
      out += "; ";
    }
    ++ran;
    if (!gui_do_action(piece, dry, out)) return false;
  }
  if (ran == 0) {
    out += "empty gui action";
    return false;
  }
  return true;
}

}  // namespace env
