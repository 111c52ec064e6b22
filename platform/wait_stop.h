#pragma once
// The stop that long waits heed. A program that can be asked to stop from
// outside (a signal) names its check here; an HTTP request then ends between
// two of its wait slices once the check holds, and no new one starts, so a
// stop is heard within a slice even in the middle of a long model call.

namespace platform {

// nullptr takes the check away. The check must be cheap: it is asked once a
// slice of every HTTP wait.
void set_wait_stop(bool (*stop_asked)());

// The check's answer; false while there is none.
bool wait_stop_asked();

}  // namespace platform
