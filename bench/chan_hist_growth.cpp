// What the chat history costs as chan_hist.jsonl and the stream of live
// messages grow: the restore at start-up (of a 3 GiB file too), the ids the
// session keeps for the heartbeat's polls, the channel list taking each
// channel's seen id from a heartbeat.seen of 1 MiB, and a beat forgetting the
// seen ids over that many channels. Each memory case runs in a child process
// of its own, so the peak resident size it prints is that case's alone (the
// first line is a child that does nothing, for the floor).
//
//   build/bench/chan_hist_growth
//
// Figures of a sanitizer build are far above those of a release build.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/history_restore.h"
#include "skarvel/ids_above_seen.h"
#include "skarvel/message_intake.h"
#include "skarvel/session_events.h"
#include "testing/sparse_file.h"

namespace {

constexpr int64_t kBigFileRecords = 2000000;
constexpr int64_t kStartFileRecords = 200000;
constexpr int64_t kLiveMessages = 200000;
constexpr int64_t kStuckSeenId = 5;
constexpr int kListedChannels = 20000;
constexpr std::size_t kSeenFileBytes = std::size_t{1} << 20;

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
  skarvel::restore_chan_hist(path, session, "Nevo");
}

// Messages of sam in #general that are meant for nobody, as the event loop
// hands them over; the beats never move the channel's seen id.
void take_live_messages(const std::string& dir) {
  skarvel::AgentSettings settings;
  settings.bot_name = "Nevo";
  settings.users_path = dir + "/users";
  skarvel::RarorSession session;
  session.self_id = 1;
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

double best_seconds(const std::function<void()>& work, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    best = std::min(best, took.count());
  }
  return best;
}

// A heartbeat.seen of about 1 MiB, the channels listed among its lines.
std::string big_seen_text() {
  std::string seen;
  for (int64_t n = 0; seen.size() < kSeenFileBytes; ++n) seen += "channel-" + std::to_string(n) + " 12345\n";
  return seen;
}

platform::JsonValue listed_channels() {
  std::string list = "[";
  for (int n = 0; n < kListedChannels; ++n) {
    list += (n == 0 ? "" : ",") + std::string(R"({"code":"channel-)") + std::to_string(n * 2) + "\"}";
  }
  return platform::json_parse(list + "]").value_or(platform::JsonValue{});
}

// The channel list of a (re)connect; its banner line goes to /dev/null.
void take_channel_list(const std::string& seen_text, const platform::JsonValue& list) {
  skarvel::AgentSettings settings;
  settings.bot_name = "Nevo";
  skarvel::RarorSession session;
  session.seen_text = seen_text;
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) return;
  skarvel::on_channels_list(session, settings, &list);
  dup2(kept, STDOUT_FILENO);
  close(null);
  close(kept);
}

// A beat's forgetting over the channel list, each channel keeping ids above
// a seen id that does not move, so every beat does the same work again.
double forget_over_listed_channels() {
  std::vector<skarvel::SessionChannel> channels;
  skarvel::IdsAboveSeen ids;
  for (int n = 0; n < kListedChannels; ++n) {
    channels.push_back({"channel-" + std::to_string(n), kStuckSeenId});
    for (int64_t id = kStuckSeenId + 1; id <= kStuckSeenId + 3; ++id) {
      skarvel::keep_id(ids, channels.back().code, id, false);
    }
  }
  return best_seconds([&] { skarvel::forget_seen_ids(ids, channels); }, 3);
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
  std::printf("%-72s %.3f s (best of 5)\n", "restore of 200,000 records at start-up",
              best_seconds([&] { restore(start, "general 0\n"); }, 5));
  std::printf("%-72s %.3f s (best of 3)\n", "restore of 2,000,000 records at start-up",
              best_seconds([&] { restore(big, "general 0\n"); }, 3));
  const std::string huge = dir.path + "/huge.jsonl";
  std::string tail = "\n";
  for (int64_t id = 1; id <= kStartFileRecords; ++id) tail += record_line(id);
  if (vesk_testing::write_sparse_file(huge, record_line(0), vesk_testing::kThreeGiB, tail)) {
    std::printf("%-72s %.3f s (best of 5)\n", "restore of a 3 GiB file (sparse, 200,000 records at its end)",
                best_seconds([&] { restore(huge, "general 0\n"); }, 5));
  }
  const std::string seen = big_seen_text();
  const platform::JsonValue list = listed_channels();
  std::printf("%-72s %.3f s (best of 3)\n", "channel list of 20,000 codes, their seen ids from a 1 MiB heartbeat.seen",
              best_seconds([&] { take_channel_list(seen, list); }, 3));
  std::printf("%-72s %.3f s (best of 3)\n", "a beat forgetting seen ids over 20,000 channels that each keep some",
              forget_over_listed_channels());
  return 0;
}
