#include "model/turn_markers.h"

#include <algorithm>
#include <vector>

#include "env/base/ascii.h"
#include "model/text_blanks.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr std::size_t kBracketTokenMaxBytes = 64;

const std::vector<std::string>& generic_markers() {
  static const std::vector<std::string> markers = {"<|", "|>", std::string(kFirstUserMarker),
                                                   std::string(kModelMarker), std::string(kSecondUserMarker)};
  return markers;
}

const std::vector<std::string>& block_markers() {
  static const std::vector<std::string> markers = [] {
    std::vector<std::string> all = generic_markers();
    all.emplace_back("<tool_response");
    all.emplace_back("</tool_response");
    return all;
  }();
  return markers;
}

bool is_ascii_alnum(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

void add_marker(std::vector<std::string>& markers, std::string_view marker) {
  if (marker.size() < 2) return;
  for (const std::string& known : markers)
    if (known == marker) return;
  markers.emplace_back(marker);
}

// "<im_end>"-like runs: an opening bracket, no blank, the closing bracket.
void add_bracket_tokens(std::vector<std::string>& markers, std::string_view piece, char open, char close) {
  for (std::size_t at = piece.find(open); at != std::string_view::npos; at = piece.find(open, at + 1)) {
    for (std::size_t k = at + 1; k < piece.size() && k - at < kBracketTokenMaxBytes; ++k) {
      if (is_blank(piece[k]) || piece[k] == open) break;
      if (piece[k] == close) {
        add_marker(markers, piece.substr(at, k - at + 1));
        break;
      }
    }
  }
}

// Lines such as "<|im_start|>assistant" or "### Response:"; a line of plain
// words ("user") would break ordinary prose and is left alone.
void add_marker_lines(std::vector<std::string>& markers, std::string_view piece) {
  while (!piece.empty()) {
    std::size_t end = piece.find('\n');
    std::string_view line = trim_blanks(piece.substr(0, end));
    piece = end == std::string_view::npos ? std::string_view() : piece.substr(end + 1);
    bool plain = true;
    for (char byte : line) plain = plain && (is_ascii_alnum(byte) || is_blank(byte));
    if (!plain) add_marker(markers, line);
  }
}

void add_piece_markers(std::vector<std::string>& markers, std::string_view piece) {
  add_bracket_tokens(markers, piece, '<', '>');
  add_bracket_tokens(markers, piece, '[', ']');
  add_marker_lines(markers, piece);
}

std::vector<std::string> template_markers(const PrefixSlot& slot) {
  std::vector<std::string> markers = generic_markers();
  for (std::string_view piece : {std::string_view(slot.generation_tail), std::string_view(slot.assistant_to_user),
                                 std::string_view(slot.user_to_assistant)}) {
    add_piece_markers(markers, piece);
  }
  return markers;
}

// The pieces of the templates model servers commonly run: ChatML, Gemma and
// Llama-2, whose system block sits inside the first user turn and so has tags
// of its own. Text that the server renders into a template we cannot see yet
// is broken as a raw prompt on each of them breaks it.
constexpr std::string_view kCommonTemplatePieces[] = {
    "<|im_end|>\n<|im_start|>assistant\n", "<|im_end|>\n<|im_start|>user\n",
    "<end_of_turn>\n<start_of_turn>model\n", "<end_of_turn>\n<start_of_turn>user\n",
    " [/INST]", " </s><s>[INST] ", "<s>[INST] <<SYS>>\n", "\n<</SYS>>\n\n",
};

const std::vector<std::string>& common_template_markers() {
  static const std::vector<std::string> markers = [] {
    std::vector<std::string> all = generic_markers();
    for (std::string_view piece : kCommonTemplatePieces) add_piece_markers(all, piece);
    return all;
  }();
  return markers;
}

// Tokens are matched byte for byte; a tag, which a reader takes in any case,
// with A-Z folded.
enum class Case { exact, folded };

bool marker_at(std::string_view text, std::size_t at, const std::vector<std::string>& markers, Case match) {
  for (const std::string& marker : markers) {
    const std::string_view here = text.substr(at, marker.size());
    if (match == Case::exact ? here == marker : base::equals_ci(here, marker)) return true;
  }
  return false;
}

// The length of the character that starts at `at`.
std::size_t char_length(std::string_view text, std::size_t at) {
  std::size_t k = at + 1;
  while (k < text.size() && platform::is_continuation_byte(static_cast<unsigned char>(text[k]))) ++k;
  return k - at;
}

// The bytes a marker can start with: only there is a marker looked for.
std::string first_bytes(const std::vector<std::string>& markers, Case match) {
  std::string bytes;
  for (const std::string& marker : markers) {
    const char first = marker.front();
    bytes += first;
    if (match == Case::folded) {
      bytes += base::lower_ascii(first);
      if (first >= 'a' && first <= 'z') bytes += static_cast<char>(first - 'a' + 'A');
    }
  }
  return bytes;
}

void break_markers(std::string_view text, const std::vector<std::string>& markers, std::string& out,
                   Case match = Case::exact) {
  const std::string starts = first_bytes(markers, match);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = std::min(text.find_first_of(starts, at), text.size());
    out.append(text.substr(at, next - at));
    at = next;
    if (at == text.size()) break;
    if (marker_at(text, at, markers, match)) {
      std::size_t first = char_length(text, at);
      out.append(text.substr(at, first));
      out += ' ';
      at += first;
    } else {
      out += text[at++];
    }
  }
}

// True when a marker starts before `join` and ends after it.
bool marker_spans(std::string_view text, std::size_t join, const std::vector<std::string>& markers) {
  for (const std::string& marker : markers) {
    std::size_t from = join >= marker.size() ? join - marker.size() + 1 : 0;
    for (std::size_t at = text.find(marker, from); at != std::string_view::npos && at < join;
         at = text.find(marker, at + 1)) {
      if (at + marker.size() > join) return true;
    }
  }
  return false;
}

}  // namespace

void append_outside_text(PrefixSlot& slot, std::string_view text) {
  if (text.empty()) return;
  const std::vector<std::string> markers = template_markers(slot);
  const std::size_t join = slot.prompt.size();
  break_markers(text, markers, slot.prompt);
  if (join > 0 && marker_spans(slot.prompt, join, markers)) slot.prompt.insert(join, 1, ' ');
}

void break_special_tokens(std::string_view text, std::string& out) {
  break_markers(text, common_template_markers(), out);
}

void break_block_markers(std::string_view text, std::string& out) {
  break_markers(text, block_markers(), out, Case::folded);
}

}  // namespace model
