#pragma once
// The Raror bearer token: a configured NEVO_RAROR_TOKEN, else one login with the
// bot account's user name and password. Obtained once per process, never renewed.

#include <string>
#include <string_view>

#include "skarvel/settings.h"

namespace skarvel {

// A copy of the token, set once a token was obtained; the image tool sends it.

// The login request body, members in this order and without blanks:
// {"username":…,"password":…,"eulaVersion":"2.0","ageVerified":true}
std::string login_body(std::string_view user_name, std::string_view password);

// POST raror_url + "/api/auth/login" with a 25 s deadline. True when a 200 answer
// held a top-level "token" string that is not empty; the token is then appended
// to token_out. Prints "raror login HTTP <status> err=<error>" for any answer
// but 200, and nothing else.
bool raror_login(std::string_view raror_url, std::string_view user_name, std::string_view password,
                 std::string& token_out);

// Before the login, one warning line for each way its secrets could be seen:
// a chat server URL of plain http:// whose host is not this machine's
// loopback, and a settings file that the group or others may read.
void warn_of_secrets_in_the_clear(const AgentSettings& settings);

// The credentials step: fills settings.raror_token and shared_raror_token and
// gives true; or prints the missing-credentials or login-failed line and gives
// false, and the agent then stops.
bool obtain_raror_token(AgentSettings& settings);

}  // namespace skarvel
