/*
 * Dispatches one GUI command. "binds", "unbind" and "bind" manage named actions. Anything else
 * runs as an input chain, either directly or through a bind, then captures the screen, compares it
 * with the previous frame and passes everything to gui_look_levels. last_hash and last_thumb carry
 * the previous frame between calls and are overwritten after each successful capture. Every path
 * except a capture failure appends the actions help and returns true.
 */
#include "env/gui/gui_action.h"

#include <vector>

#include "env/base/ascii.h"
#include "env/gui/frame_compare.h"
#include "env/gui/gui_bind_chain.h"
#include "env/gui/gui_binds.h"
#include "env/gui/look_levels.h"
#include "env/gui/screen_capture.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/temp.h"

namespace env {

namespace {

// A non-look action waits this long before the capture, which is then taken after the pause.
constexpr int64_t kSettleMs = 180;
// A frame counts as unchanged only when the hashes differ by at most 3 bits and both region means
// are under 6.
constexpr int64_t kUnchangedBits = 3;
constexpr int64_t kUnchangedBelow = 6;
constexpr std::size_t kHashBytes = 16;

bool is_look(std::string_view action) { return base::equals_ci(action, "look"); }

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

void list_binds(std::string_view app_dir, std::string& out) {
  std::string list;
  out += "[LOD3 binds] ";
  // A positive return from gui_binds_read means the list was filled; otherwise a usage hint is
  // shown.
  out += gui_binds_read(app_dir, list) > 0 ? list : "(none yet — use: bind name action)";
}

void unbind(std::string_view app_dir, const std::vector<std::string_view>& words, std::string& out) {
  if (words.size() < 2) {
    out += "(gui action failed: unbind needs name)";
  } else if (gui_bind_remove(app_dir, words[1])) {
    out += "[LOD3 bind] removed ";
    out += words[1];
  } else {
    out += "(gui action failed: bind not found)";
  }
}

void bind(std::string_view app_dir, std::string_view trimmed, const std::vector<std::string_view>& words,
          std::string& out) {
  if (words.size() < 3) {
    out += "(gui action failed: bind needs name action)";
    return;
  }
  const std::string_view name = words[1];
  // Offset 4 skips the word "bind". The name and the spaces after it are skipped next, so the rest
  // keeps its inner spaces. For example, "bind go click 1 2" gives the action "click 1 2".
  std::size_t at = skip_spaces(trimmed, 4);
  at = skip_spaces(trimmed, at + name.size());
  const std::string_view action = base::trim_blanks(trimmed.substr(std::min(at, trimmed.size())));
  std::string reason;
  // The chain is checked as a dry run, so nothing is executed. reason is shown only when the check
  // fails; a failed save adds nothing after the colon.
  const bool valid = gui_run_bind_chain(action, true, reason);
  if (valid && gui_bind_save(app_dir, name, action)) {
    out += "[LOD3 bind] saved ";
    out += name;
    out += " = ";
    out += action;
    return;
  }
  out += "(gui action failed: invalid bind action: ";
  if (!valid) out += reason;
  out += ')';
}

// One frame copy and one row of the trace; failures change nothing.
void trace_action(std::string_view frame_path, const std::string& stamp, std::string_view command, int64_t hud_d,
                  int64_t view_d, std::string_view reply) {
  // Tracing happens only when NEVO_GUI_TRACE_DIR is set as a folder setting and can be created.
  const std::optional<std::string> dir = platform::folder_setting("NEVO_GUI_TRACE_DIR");
  if (!dir || !platform::make_dirs(*dir, 0700)) return;
  const platform::BoundedFile frame =
      platform::read_file_bounded(std::string(frame_path), platform::kDefaultMaxBodyBytes);
  if (frame.status == platform::FileRead::ok && !frame.bytes.empty())
    platform::write_file(*dir + "/frame_" + stamp + ".jpg", frame.bytes, 0600);
  std::string row = stamp + '\t';
  orlem::tsv_escape(row, command);
  row += '\t' + std::to_string(hud_d) + '\t' + std::to_string(view_d) + '\t';
  orlem::tsv_escape(row, reply);
  row += '\n';
  platform::append_file(*dir + "/trace.tsv", row, 0600);
}

bool ordinary_action(std::string_view app_dir, std::string_view app_name, std::string_view trimmed, bool dry,
                     std::string& last_hash, std::string& last_thumb, std::string& out) {
  std::string expansion;
  // A command that names a bind is replaced by its expansion; otherwise it runs as typed.
  const bool was_bind = gui_bind_get(app_dir, trimmed, expansion);
  if (!was_bind) expansion = trimmed;

  std::string chain;
  if (!gui_run_bind_chain(expansion, dry, chain)) {
    out += "(gui action failed: " + chain + ")";
    gui_actions_help(app_dir, out);
    return true;
  }
  // Look actions and dry runs skip the settle wait.
  if (!is_look(expansion) && !dry) platform::sleep_millis(kSettleMs);

  // The nanosecond stamp names this call's frame files and its trace row.
  const std::string stamp = std::to_string(platform::wall_unix_nanos());
  // The frames of this call live in a folder of their own, gone on return.
  const platform::TempDir dir("gui");
  const std::string frame_path = dir.path + "/frame-" + stamp + ".jpg";
  const std::string fast_path = dir.path + "/fast-" + stamp + ".jpg";
  std::string hash;
  std::string thumb;
  // A capture failure returns false and, unlike the other failures, appends no help.
  if (dir.path.empty() || !gui_capture_screen(frame_path, fast_path, hash, thumb)) {
    out += "(screen capture unavailable)";
    return false;
  }

  int64_t hud_d = 255;
  int64_t view_d = 255;
  // On the first call last_thumb is empty, so have_prev is false and both diffs stay 255. That
  // also keeps unchanged false.
  const bool have_prev = frame_region_diff(last_thumb, thumb, hud_d, view_d);
  const bool unchanged = !is_look(expansion) && last_hash.size() == kHashBytes &&
                         hash_distance(last_hash, hash) <= kUnchangedBits && view_d < kUnchangedBelow &&
                         hud_d < kUnchangedBelow;
  last_hash = hash;
  last_thumb = thumb;

  // Marks where this action's reply begins, so the trace records only that part and not earlier
  // text in out.
  const std::size_t reply_start = out.size();
  if (was_bind) out += "[bind " + std::string(trimmed) + "->" + expansion + "] ";
  if (unchanged) out += "(screen unchanged after " + std::string(trimmed) + ") ";
  gui_look_levels({app_dir, app_name, trimmed, expansion, frame_path, fast_path, hash, hud_d, view_d, have_prev,
                   unchanged},
                  out);
  trace_action(frame_path, stamp, trimmed, hud_d, view_d, std::string_view(out).substr(reply_start));
  gui_actions_help(app_dir, out);
  return true;
}

}  // namespace

bool gui_action(std::string_view app_dir, std::string_view app_name, std::string_view command,
                std::string& last_hash, std::string& last_thumb, std::string& out) {
  // Dry mode is on only when NEVO_GUI_DRY is exactly "1".
  const bool dry = platform::env_lookup("NEVO_GUI_DRY").value_or("") == "1";
  const std::string_view trimmed = base::trim_blanks(command);
  // Only the first blank-separated word picks the management commands, compared without regard to
  // case.
  const std::vector<std::string_view> words = orlem::split_at(trimmed, ' ');
  const std::string_view first = words.empty() ? std::string_view() : words[0];
  if (base::equals_ci(first, "binds")) {
    list_binds(app_dir, out);
  } else if (base::equals_ci(first, "unbind")) {
    unbind(app_dir, words, out);
  } else if (base::equals_ci(first, "bind")) {
    bind(app_dir, trimmed, words, out);
  } else {
    return ordinary_action(app_dir, app_name, trimmed, dry, last_hash, last_thumb, out);
  }
  gui_actions_help(app_dir, out);
  return true;
}

}  // namespace env
