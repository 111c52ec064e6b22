#pragma once
// Reading back what the fake Raror server (testing/fake_raror.js) received.

#include <string_view>
#include <vector>

#include "platform/json.h"
#include "testing/test_server.h"

namespace vesk_testing {

// The first argument of every event of that name the server received, in order.
std::vector<platform::JsonValue> received_events(const NodeServer& server, std::string_view name);

}  // namespace vesk_testing
