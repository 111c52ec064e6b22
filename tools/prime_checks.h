#pragma once
// What code synthesis asks of a built program beyond building: checks of its
// source and output summary for known faults of generated prime-number
// programs and for requirements the task names.

#include <string>
#include <string_view>

namespace tools {

// Five checks of a built prime-number program against the task text, first
// fault decides: even composites in the output, an odd-only divisor loop with
// no even test, a missed length cap, a comparison without timing, a
// visualisation without drawing. True when none finds a fault (error_out left
// as it was); else error_out becomes that check's message and the result false.
bool check_prime_output(std::string_view task, std::string_view source, std::string_view output,
                        std::string& error_out);

}  // namespace tools
