/*
 * Holds one process-wide pending turn: set replaces it whole, clear drops its flag, and take hands
 * out a copy once.
 */
#include "orlem/store/pending_learn.h"

namespace orlem {
namespace {

PendingLearn& record() {
  static PendingLearn turn;
  return turn;
}

}  // namespace

void set_pending_learn(const PendingLearn& turn) { record() = turn; }

void clear_pending_learn() { record().pending = false; }

std::optional<PendingLearn> take_pending_learn() {
  if (!record().pending) return std::nullopt;
  // Cleared before copying, so the returned turn reads pending false and a second take gives
  // nullopt.
  record().pending = false;
  return record();
}

}  // namespace orlem
