// What the chat history costs as chan_hist.jsonl and the stream of live
// messages grow: the restore at start-up, and the ids the session keeps for
// the heartbeat's polls. Each memory case runs in a child process of its own,
// so the peak resident size it prints is that case's alone (the first line
// is a child that does nothing, for the floor).
//
//   build/bench/chan_hist_growth
//
// Figures of a sanitizer build are far above those of a release build.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/history_restore.h"
#include "skarvel/ids_above_seen.h"
#include "skarvel/message_intake.h"

namespace {

constexpr int64_t kBigFileRecords = 2000000;
constexpr int64_t kStartFileRecords = 200000;
constexpr int64_t kLiveMessages = 200000;
constexpr int64_t kStuckSeenId = 5;

// The peak resident size of a child that runs `work`, in KiB; -1 when the
// child failed.
long child_peak_kib(const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

std::string record_line(int64_t id) {
  return R"({"i":)" + std::to_string(id) + R"(,"c":"general","l":"sam: message )" + std::to_string(id) +
         " of a busy channel, long enough to look like chat\"}\n";
}

bool write_chan_hist(const std::string& path, int64_t records) {
  std::string text;
  for (int64_t id = 1; id <= records; ++id) text += record_line(id);
  return platform::write_file(path, text);
}

void restore(const std::string& path, const std::string& seen_text) {
  skarvel::RarorSession session;
  session.seen_text = seen_text;
  skarvel::restore_chan_hist(path, session);
}

// Messages of sam in #general that are meant for nobody, as the event loop
// hands them over; the beats never move the channel's seen id.
void take_live_messages(const std::string& dir) {
  skarvel::AgentSettings settings;
  settings.bot_name = "Nevo";
  settings.users_path = dir + "/users";
  skarvel::RarorSession session;
  session.self_id = 1;
  session.mention_text = "@Nevo";
  session.chan_hist_path = dir + "/live.jsonl";
  const skarvel::ReactionPick pick = [](std::string_view, bool, int64_t, std::string&) { return 0; };
  const skarvel::FrameSender send = [](std::string_view) { return true; };
  const std::vector<skarvel::SessionChannel> channels = {{"general", kStuckSeenId}};
  for (int64_t n = 1; n <= kLiveMessages; ++n) {
    const std::string item = R"({"channelCode":"general","message":{"id":)" + std::to_string(kStuckSeenId + n) +
                             R"(,"user_id":2,"username":"sam","content":"live message )" + std::to_string(n) +
                             " of a busy channel\"}}";
    const std::optional<platform::JsonValue> root = platform::json_parse(item);
    if (root) (void)skarvel::take_in_message(session, settings, skarvel::intake_live, *root, pick, send);
    if (n % 1000 == 0) skarvel::forget_seen_ids(session.ids_above_seen, channels);
  }
}

double best_restore_seconds(const std::string& path, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    restore(path, "general 0\n");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    best = std::min(best, took.count());
  }
  return best;
}

void print_peak(const char* label, long kib) {
  if (kib < 0) {
    std::printf("%-72s failed\n", label);
  } else {
    std::printf("%-72s peak RSS %6.1f MB\n", label, static_cast<double>(kib) / 1024.0);
  }
}

}  // namespace

int main() {
  platform::TempDir dir{"chan-hist-growth"};
  const std::string big = dir.path + "/big.jsonl";
  const std::string start = dir.path + "/start.jsonl";
  if (dir.path.empty() || !write_chan_hist(big, kBigFileRecords) || !write_chan_hist(start, kStartFileRecords)) {
    std::fprintf(stderr, "chan_hist_growth: cannot write the history files\n");
    return 1;
  }
  print_peak("a child that does nothing", child_peak_kib([] {}));
  print_peak("restore of 2,000,000 records, channel without a seen id", child_peak_kib([&] { restore(big, ""); }));
  print_peak("restore of 2,000,000 records, every one above the seen id",
             child_peak_kib([&] { restore(big, "general 0\n"); }));
  print_peak("200,000 live messages, channel whose seen id never moves",
             child_peak_kib([&] { take_live_messages(dir.path); }));
  std::printf("%-72s %.3f s (best of 5)\n", "restore of 200,000 records at start-up", best_restore_seconds(start, 5));
  return 0;
}
