#include "env/gui/gui_executor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/claims/gui_actions.h"
#include "env/gui/gui_shell.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/temp.h"

namespace env {

namespace {

constexpr int64_t kMaxX = 7680;
constexpr int64_t kMaxY = 4320;
constexpr int64_t kTurnDefault = 260;
constexpr int64_t kTapMs = 90;
constexpr int64_t kHoldDefaultMs = 700;
constexpr int64_t kScrollDefault = 3;
constexpr std::size_t kTypeMaxBytes = 200;
constexpr int64_t kMinSide = 10;  // a side must be longer than this
constexpr std::size_t kGeometryReadCap = 1 << 16;
constexpr std::string_view kDefaultYdotoolSocket = "/run/user/1000/.ydotool_socket";

struct Point {
  int64_t x = 0;
  int64_t y = 0;
};

// A tool's numbers are outside input: a centre past the 64-bit range is no centre.
bool centre_of(int64_t left, int64_t top, int64_t width, int64_t height, int64_t& x, int64_t& y) {
  int64_t cx = 0;
  int64_t cy = 0;
  if (__builtin_add_overflow(left, width / 2, &cx) || __builtin_add_overflow(top, height / 2, &cy)) return false;
  x = cx;
  y = cy;
  return true;
}

std::vector<std::string_view> words_of(std::string_view text) { return orlem::split_at(text, ' '); }

// A word that parses, clamped into the range; the default when it is absent
// or does not parse.
int64_t clamped_word(const std::vector<std::string_view>& words, std::size_t index, int64_t fallback, int64_t low,
                     int64_t high) {
  if (index >= words.size()) return fallback;
  const std::optional<int64_t> value = platform::parse_int64(words[index]);
  return value ? std::clamp(*value, low, high) : fallback;
}

struct Desktop {
  bool injector = false;
  bool headless = false;
  std::string ydotool;  // "YDOTOOL_SOCKET='<socket>' ydotool "
};

Desktop read_desktop(bool dry) {
  Desktop desktop;
  desktop.injector = !dry && platform::env_nonempty("LIBEI_SOCKET").has_value();
  desktop.headless = platform::env_nonempty("NEVO_GUI_HEADLESS_RING").has_value();
  const std::string socket = platform::env_nonempty("YDOTOOL_SOCKET").value_or(std::string(kDefaultYdotoolSocket));
  desktop.ydotool = "YDOTOOL_SOCKET=" + gui_quoted(socket) + " ydotool ";
  return desktop;
}

std::string number(int64_t value) { return std::to_string(value); }

// Runs one geometry command that writes into the file, then reads, removes
// and parses what it wrote.
bool geometry_from(const std::string& command, const std::string& file, Point& point) {
  gui_shell_ok(command, kGuiInputLimitS);  // a missing or failing tool is no error
  const platform::BoundedFile text = platform::read_file_bounded(file, kGeometryReadCap);
  platform::remove_tree(file);
  return text.status == platform::FileRead::ok && gui_parse_geometry(text.bytes, point.x, point.y);
}

// The middle of the focused window, else of the first output, else (960, 540).
Point window_centre() {
  Point point{960, 540};
  const platform::TempDir dir("gui");
  if (dir.path.empty()) return point;
  const std::string path = dir.path + "/geom-" + number(platform::wall_unix_nanos()) + ".txt";
  const std::string quoted = gui_quoted(path);
  if (geometry_from("xdotool getactivewindow getwindowgeometry --shell > " + quoted + " 2>/dev/null || true", path,
                    point))
    return point;
  if (geometry_from("kscreen-doctor -o 2>/dev/null | sed 's/\\x1b\\[[0-9;]*m//g' > " + quoted + " || true", path,
                    point))
    return point;
  return {960, 540};
}

// Ends a click, turn, key or scroll: the command line in a dry run, else the
// result word and the command's outcome.
bool finish(const std::string& command, std::string_view word, bool dry, std::string& out) {
  if (dry) {
    out += command;
    return true;
  }
  out += word;
  return gui_shell_ok(command, kGuiInputLimitS);
}

bool click(const std::vector<std::string_view>& words, bool dry, const Desktop& desktop, std::string& out) {
  const std::string_view verb = words[0];
  Point point = desktop.headless ? Point{640, 360} : Point{960, 540};
  if (words.size() == 2 && base::equals_ci(words[1], "center")) {
    if (!dry && !desktop.headless) point = window_centre();
  } else if (words.size() < 3) {
    out += "click needs x y or center";
    return false;
  } else {
    const std::optional<int64_t> x = platform::parse_int64(words[1]);
    const std::optional<int64_t> y = platform::parse_int64(words[2]);
    if (!x || !y || *x < 0 || *x > kMaxX || *y < 0 || *y > kMaxY) {
      out += "invalid click coords";
      return false;
    }
    point = {*x, *y};
  }
  const bool right = base::equals_ci(verb, "rclick");
  const bool twice = base::equals_ci(verb, "dclick");
  std::string command;
  if (desktop.injector) {
    const std::string one = "vesk-ei click " + number(point.x) + " " + number(point.y) + " " + (right ? "0x111" : "0x110");
    // The injector has no repeat of its own: a double click is two clicks.
    command = twice ? one + " && " + one : one;
  } else {
    command = desktop.ydotool + "mousemove --absolute -x " + number(point.x) + " -y " + number(point.y) + " && " +
              desktop.ydotool + "click " + (right ? "0xC1" : twice ? "-r 2 0xC0" : "0xC0");
  }
  return finish(command, "clicked", dry, out);
}

bool turn(const std::vector<std::string_view>& words, bool dry, const Desktop& desktop, std::string& out) {
  constexpr std::string_view needs = "turn needs left right up or down";
  if (words.size() < 2) {
    out += needs;
    return false;
  }
  const int64_t amount = clamped_word(words, 2, kTurnDefault, 40, 900);
  Point move;
  if (base::equals_ci(words[1], "left")) {
    move = {-amount, 0};
  } else if (base::equals_ci(words[1], "right")) {
    move = {amount, 0};
  } else if (base::equals_ci(words[1], "up")) {
    move = {0, -(amount / 2)};
  } else if (base::equals_ci(words[1], "down")) {
    move = {0, amount / 2};
  } else {
    out += needs;
    return false;
  }
  const std::string command = desktop.injector ? "vesk-ei rel " + number(move.x) + " " + number(move.y)
                                               : desktop.ydotool + "mousemove -- " + number(move.x) + " " + number(move.y);
  return finish(command, "turned", dry, out);
}

bool key(const std::vector<std::string_view>& words, bool dry, const Desktop& desktop, std::string& out) {
  const bool bare = !base::equals_ci(words[0], "key") && !base::equals_ci(words[0], "hold");
  if (!bare && words.size() < 2) {
    out += "key needs name";
    return false;
  }
  const int64_t code = gui_key_code(bare ? words[0] : words[1]);
  if (code < 0) {
    out += "unsupported or blocked key";
    return false;
  }
  const int64_t ms = base::equals_ci(words[0], "hold") ? clamped_word(words, 2, kHoldDefaultMs, 80, 3000) : kTapMs;
  const std::string command = desktop.injector ? "vesk-ei key " + number(code) + " " + number(ms)
                                               : desktop.ydotool + "key -d " + number(ms) + " " + number(code) + ":1 " +
                                                     number(code) + ":0";
  return finish(command, "keyed", dry, out);
}

bool scroll(const std::vector<std::string_view>& words, bool dry, const Desktop& desktop, std::string& out) {
  constexpr std::string_view needs = "scroll needs up or down";
  if (words.size() < 2) {
    out += needs;
    return false;
  }
  const int64_t steps = clamped_word(words, 2, kScrollDefault, 1, 20);
  int64_t notches = 0;
  if (base::equals_ci(words[1], "up")) {
    notches = steps;
  } else if (base::equals_ci(words[1], "down")) {
    notches = -steps;
  } else {
    out += needs;
    return false;
  }
  // The injector has no wheel: scrolling always goes through ydotool.
  return finish(desktop.ydotool + "mousemove -w -- 0 " + number(notches), "scrolled", dry, out);
}

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool type(std::string_view trimmed, bool dry, const Desktop& desktop, std::string& out) {
  if (trimmed.size() <= 5) {
    out += "type needs text";
    return false;
  }
  const std::string_view text = base::trim_blanks(trimmed.substr(5));
  // Enter and the other control keys go only through "key": a typed text
  // never presses them behind the model's back.
  if (text.empty() || text.size() > kTypeMaxBytes || has_control_byte(text)) {
    out += "type text invalid length";
    return false;
  }
  if (dry) {
    out += "type:";
    out += text;
    return true;
  }
  const platform::TempDir dir("gui");
  const std::string file = dir.path + "/type-" + number(platform::wall_unix_nanos()) + ".txt";
  const bool written = !dir.path.empty() && platform::write_file(file, text, 0600);
  out += "typed";
  return written && gui_shell_ok(desktop.ydotool + "type -f " + gui_quoted(file), kGuiInputLimitS);
}

}  // namespace

bool gui_do_action(std::string_view action, bool dry, std::string& out) {
  const std::string_view trimmed = base::trim_blanks(action);
  if (trimmed.empty()) {
    out += "empty gui action";
    return false;
  }
  const std::vector<std::string_view> words = words_of(trimmed);
  const std::string_view verb = words[0];
  if (base::equals_ci(verb, "look")) {
    out += "looked";
    return true;
  }
  const Desktop desktop = read_desktop(dry);
  if (base::equals_ci(verb, "click") || base::equals_ci(verb, "rclick") || base::equals_ci(verb, "dclick"))
    return click(words, dry, desktop, out);
  if (base::equals_ci(verb, "turn")) return turn(words, dry, desktop, out);
  if (base::equals_ci(verb, "key") || base::equals_ci(verb, "hold") || (words.size() == 1 && gui_key_code(verb) >= 0))
    return key(words, dry, desktop, out);
  if (base::equals_ci(verb, "scroll")) return scroll(words, dry, desktop, out);
  if (base::equals_ci(verb, "type")) return type(trimmed, dry, desktop, out);
  out += "unknown gui action";
  return false;
}

bool gui_parse_geometry(std::string_view text, int64_t& x, int64_t& y) {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
  const std::pair<std::string_view, int64_t*> shell_fields[] = {
      {"X=", &left}, {"Y=", &top}, {"WIDTH=", &width}, {"HEIGHT=", &height}};
  for (std::string_view raw : orlem::split_at(text, '\n')) {
    const std::string_view line = base::trim_blanks(raw);
    bool shell_line = false;
    for (const auto& [prefix, field] : shell_fields) {
      if (!line.starts_with(prefix)) continue;
      shell_line = true;
      if (const std::optional<int64_t> value = platform::parse_int64(line.substr(prefix.size()))) *field = *value;
      break;
    }
    if (shell_line) continue;
    const std::size_t at = line.find("Geometry:");
    if (at == std::string_view::npos) continue;
    const std::vector<std::string_view> parts = words_of(base::trim_blanks(line.substr(at + 9)));
    if (parts.size() < 2) continue;
    const std::vector<std::string_view> corner = orlem::split_at(parts[0], ',');
    const std::vector<std::string_view> size = orlem::split_at(parts[1], 'x');
    if (corner.size() != 2 || size.size() != 2) continue;
    const std::optional<int64_t> gx = platform::parse_int64(corner[0]);
    const std::optional<int64_t> gy = platform::parse_int64(corner[1]);
    const std::optional<int64_t> gw = platform::parse_int64(size[0]);
    const std::optional<int64_t> gh = platform::parse_int64(size[1]);
    if (!gx || !gy || !gw || !gh || *gw <= kMinSide || *gh <= kMinSide) continue;
    if (centre_of(*gx, *gy, *gw, *gh, x, y)) return true;
  }
  return width > kMinSide && height > kMinSide && centre_of(left, top, width, height, x, y);
}

}  // namespace env
