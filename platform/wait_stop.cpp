/*
 * Holds one process-wide check as a plain function pointer; while it is unset, no wait is stopped.
 */
#include "platform/wait_stop.h"

namespace platform {
namespace {

bool (*stop_check)() = nullptr;

}  // namespace

void set_wait_stop(bool (*stop_asked)()) { stop_check = stop_asked; }

bool wait_stop_asked() { return stop_check != nullptr && stop_check(); }

}  // namespace platform
