#include "env/gui/gui_binds.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/claims/gui_actions.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/files.h"

namespace env {

namespace {

constexpr std::size_t kNameMaxBytes = 48;
constexpr std::size_t kActionMaxBytes = 180;
constexpr int64_t kListedBinds = 12;
constexpr int64_t kKeptLines = 64;
// 65 full lines are under 30 KB; a larger file is none of ours.
constexpr std::size_t kBindsFileCap = 1 << 20;

struct Bind {
  std::string_view line;  // the whole line, as stored
  std::string_view name;  // trimmed
  std::string_view action;  // still escaped
};

std::string binds_path(std::string_view dir) { return std::string(dir) + "/gui_binds.tsv"; }

// The file's text; nullopt when something is there that is not a binds file
// (a folder, a huge file), which a save must not replace.
std::optional<std::string> binds_text(std::string_view dir) {
  platform::BoundedFile file = platform::read_file_bounded(binds_path(dir), kBindsFileCap);
  if (platform::file_refused(file.status)) return std::nullopt;
  return std::move(file.bytes);
}

// The lines with at least two fields, in file order.
std::vector<Bind> binds_in(std::string_view text) {
  std::vector<Bind> binds;
  for (std::string_view line : orlem::split_at(text, '\n')) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view rest = line.substr(tab + 1);
    binds.push_back({line, base::trim_blanks(line.substr(0, tab)), rest.substr(0, rest.find('\t'))});
  }
  return binds;
}

bool name_byte_ok(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte != 0x7F;
}

bool reserved(std::string_view name) {
  return base::equals_ci(name, "bind") || base::equals_ci(name, "unbind") || base::equals_ci(name, "binds");
}

}  // namespace

int64_t gui_binds_read(std::string_view dir, std::string& out) {
  if (dir.empty()) return 0;
  const std::string text = binds_text(dir).value_or("");
  int64_t listed = 0;
  for (const Bind& bind : binds_in(text)) {
    if (listed == kListedBinds) break;
    if (listed > 0) out += " | ";
    out += bind.name;
    out += '=';
    out += orlem::tsv_unescape(bind.action);
    ++listed;
  }
  return listed;
}

void gui_actions_help(std::string_view dir, std::string& out) {
  out += '\n';
  out += gui_actions_text;
  std::string list;
  if (gui_binds_read(dir, list) > 0) {
    out += "\nLEARNED BINDS: ";
    out += list;
  }
}

bool gui_bind_get(std::string_view dir, std::string_view name, std::string& out) {
  const std::string_view wanted = base::trim_blanks(name);
  if (dir.empty() || wanted.empty()) return false;
  const std::string text = binds_text(dir).value_or("");
  for (const Bind& bind : binds_in(text)) {
    if (!base::equals_ci(bind.name, wanted)) continue;
    out += orlem::tsv_unescape(bind.action);
    return !out.empty();
  }
  return false;
}

bool gui_bind_save(std::string_view dir, std::string_view name, std::string_view action) {
  const std::string_view new_name = base::trim_blanks(name);
  const std::string_view new_action = base::trim_blanks(action);
  // A blank or control byte in a name would split or end its line on reading.
  if (dir.empty() || new_name.empty() || new_name.size() > kNameMaxBytes ||
      !std::all_of(new_name.begin(), new_name.end(), name_byte_ok) || reserved(new_name) || new_action.empty() ||
      new_action.size() > kActionMaxBytes)
    return false;
  if (!platform::make_dirs(std::string(dir), 0700)) return false;
  const std::optional<std::string> old = binds_text(dir);
  if (!old) return false;

  std::string new_line(new_name);
  new_line += '\t';
  orlem::tsv_escape(new_line, new_action);
  new_line += '\n';
  std::string content;
  bool replaced = false;
  int64_t written = 0;
  for (const Bind& bind : binds_in(*old)) {
    if (base::equals_ci(bind.name, new_name)) {
      if (!replaced) {
        content += new_line;
        ++written;
        replaced = true;
      }
      continue;
    }
    if (written >= kKeptLines) continue;
    content += bind.line;
    content += '\n';
    ++written;
  }
  if (!replaced) content += new_line;
  return platform::write_file_atomic(binds_path(dir), content, 0600);
}

bool gui_bind_remove(std::string_view dir, std::string_view name) {
  const std::string_view gone = base::trim_blanks(name);
  if (dir.empty() || gone.empty()) return false;
  const std::optional<std::string> old = binds_text(dir);
  if (!old) return false;
  std::string content;
  bool removed = false;
  for (const Bind& bind : binds_in(*old)) {
    if (base::equals_ci(bind.name, gone)) {
      removed = true;
      continue;
    }
    content += bind.line;
    content += '\n';
  }
  return removed && platform::write_file_atomic(binds_path(dir), content, 0600);
}

}  // namespace env
