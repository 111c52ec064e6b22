#pragma once
// Code synthesis: a Zorlan program from the model server, built, run and
// checked, with up to three fix requests that show the model what went wrong.

#include <string>
#include <string_view>

namespace tools {

// Asks for a program (system prompt: the language rules and hints chosen by the
// task text's keywords; temperature "0.15"): the first request goes to url_b,
// then url_a when that fails; each fix request to url_a, then url_b. Each
// answer's program (extract_fenced_code) passes the word screen, is built and
// run by zrc_compile_run with the dialect flag, and is judged by
// check_prime_output against the task text. True at the first attempt that
// passes, with its source and output summary in the two outs. False after the
// fourth failed attempt or when a request fails on both URLs; the outs then
// hold what the last attempt left, or once the living SandboxTimeBudget has
// no time left for a build: no request is made then. At most 4 attempts and
// 8 requests.
bool synthesize_code(std::string_view url_a, std::string_view url_b, std::string_view request_text,
                     std::string_view task_text, bool braced, std::string& source_out, std::string& output_out);

}  // namespace tools
