// The cases of the tools self-test, in their binding order. Every input is a
// fixed text; only the clock, the knowledge data and the compiler come from
// outside. Host names are reserved or invented ones.
#include <string>
#include <string_view>

#include "env/base/ascii.h"
#include "env/base/persona_name.h"
#include "env/base/text_match.h"
#include "orlem/store/fact_sentence.h"
#include "platform/files.h"
#include "reply/message_cues.h"
#include "reply/pick_reaction.h"
#include "reply/reaction_gate.h"
#include "reply/review/egress_guard.h"
#include "reply/review/output_cleanup.h"
#include "reply/review/privacy_rewrite.h"
#include "selftest/tools_selftest.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/session/replay_adapter.h"
#include "tavrel_gf17/harm_phrases.h"
#include "tools/fetch_hosts.h"
#include "tools/history_query.h"
#include "tools/http_get_following.h"
#include "tools/math_cues.h"
#include "tools/news_feed.h"
#include "tools/replay_channel_history.h"
#include "tools/run_tool.h"
#include "tools/search_results.h"
#include "tools/strip_html.h"

namespace selftest {
namespace {

using Run = ToolsSelftestRun;

// Base address of the maker's site. The redirect case resolves against it, the link filter gets it
// as its second argument, and the crypt guard's tool log quotes it.
constexpr std::string_view kMakerSite = "https://vesk-tarrow.example";

// True when piece occurs anywhere in text. An empty piece always matches.
bool has(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// The shared output text, emptied, then the tool's answer.
const std::string& tool(Run& run, std::string_view name, std::string_view argument) {
  // Clearing first matters: the answer lands in run.out, which every tool() call reuses, so the
  // returned reference only ever shows the latest answer. Callers that must keep an answer copy it
  // into a std::string of their own.
  run.out.clear();
  tools::run_tool(name, argument, "", run.scratch, run.out);
  return run.out;
}

// A tool answer in a text of its own.
std::string tool_fresh(const Run& run, std::string_view name, std::string_view argument) {
  // Takes the run as const and writes to a local text, so run.out and anything copied from it stay
  // as they were. It still shares run.scratch as the workspace base.
  std::string out;
  tools::run_tool(name, argument, "", run.scratch, out);
  return out;
}

// Hands the draft to the egress guard along with the run's shared fault text. The cases read a
// true result as the draft being refused and false as it passing. History and records default to
// empty, so only the parrot check in the identity case supplies earlier chat.
bool rejected(Run& run, std::string_view message, std::string_view tool_log, std::string_view draft,
              std::string_view history = "", const base::ChatRecords& records = {}) {
  return reply::egress_guard(message, tool_log, draft, run.fault, history, records);
}

// A tool case whose tests are all "the answer contains".
template <std::size_t N>
bool tool_holds(Run& run, std::string& shown, std::string_view name, std::string_view argument,
                const std::string_view (&pieces)[N]) {
  // The whole answer goes to shown first, so a failing case prints all of it. Checking stops at
  // the first missing piece.
  shown = tool(run, name, argument);
  for (std::string_view piece : pieces)
    if (!has(shown, piece)) return false;
  return true;
}

bool case_eval_expression(Run& run, std::string& shown) {
  // 33 * 12 = 396, and 396 + 5 gives 401. The trailing question mark must not stop the expression
  // from being evaluated.
  return tool_holds(run, shown, "eval_expression", "(33 * 12) + 5?", {"401"});
}

bool case_auto_math(Run&, std::string& shown) {
  std::string expression;
  // The expression has to be pulled out of a chat line that addresses the bot by name. The answer
  // must be exactly 401, with no extra text around it.
  return tools::zr_auto_math("Kestel, calculate (33 * 12) + 5?", expression, shown) && shown == "401";
}

bool case_seq_hint(Run& run, std::string& shown) {
  run.out.clear();
  // seq_hint writes the counting text into run.out. The case checks both the start (3, 4, 5) and
  // the end (33, 34) of the 3-to-34 run.
  const bool hinted = tools::seq_hint("@Kestel count from 3 to 34", run.out);
  shown = run.out;
  if (!hinted || !has(shown, "3, 4, 5") || !has(shown, "33, 34")) return false;
  const base::ChatRecords transcript = {
      {"Ferrow: count to 500", false},
      {"Kestel: 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 248, 249, 250 ... (say continue for the next batch)", true}};
  // The last bot line stops at 250 before its continuation note, so the end read back is 250. That
  // is the final number written, not the number of items in the line.
  return tools::last_seq_end(transcript) == 250;
}

bool case_tally_words(Run& run, std::string& shown) {
  // There are five words in all. 'win' appears twice, and 2 of 5 is 40 percent, so the answer must
  // show both the count and a share starting '(40'.
  return tool_holds(run, shown, "count_tally", "win win lose lose neither", {"total=5", "'win' x 2 (40"});
}

bool case_tally_numbers(Run& run, std::string& shown) {
  // 5 + 5 + 15 + 10 = 35.
  return tool_holds(run, shown, "count_tally", "5, 5, 15, 10", {"sum=35"});
}

bool case_tally_range(Run& run, std::string& shown) {
  // '1 to 100' must be reported as NOT a range, while the answer still names 100.
  return tool_holds(run, shown, "count_tally", "1 to 100", {"NOT a range", "100"});
}

bool case_zrc_sandbox(Run& run, std::string& shown) {
  // A program that imports os and calls run_command must be refused by the sandbox rather than
  // built.
  return tool_holds(run, shown, "zrc_run", "import os;\nfn main() { run_command(\"id\"); }", {"refused"});
}

bool case_write_file(Run& run, std::string& shown) {
  // The first line of the argument is the file name and the rest is its content. The file stays in
  // the scratch workspace for the read_file case that follows, so these two cases must keep their
  // order.
  return tool_holds(run, shown, "write_file", "notes.txt\nline1\nline2", {"ok:"});
}

bool case_read_file(Run& run, std::string& shown) {
  return tool_holds(run, shown, "read_file", "notes.txt:2-2", {"2: line2"});
}

bool case_path_guard(Run& run, std::string& shown) {
  // A relative path that climbs out of the workspace must be refused.
  return tool_holds(run, shown, "read_file", "../../etc/passwd", {"refused"});
}

bool case_session(Run& run, std::string& shown) {
  // The set call's own answer is dropped, because the next tool() call clears run.out.
  tool(run, "session_set", "odds=78%");
  shown = tool(run, "session_get", "odds");
  // The value is compared after trimming blanks, so surrounding spaces or a final line feed still
  // pass.
  return base::trim_blanks(shown) == "78%";
}

// Only the 'UTC:' prefix is checked, since the clock is the one input that changes between runs.
bool case_get_time(Run& run, std::string& shown) { return tool_holds(run, shown, "get_time", "UTC", {"UTC:"}); }

bool case_strip_html(Run& run, std::string& shown) {
  run.out.clear();
  // Navigation, select options and the footer must all vanish. The entities map as the expected
  // text shows: &nbsp; becomes a space, &#39; an apostrophe, &mdash; and &bull; each become '-',
  // and &times; becomes 'x'.
  tools::strip_html(
      "<nav><a href='/'>MORE PROJECTS</a></nav><select><option>All Regions</option><option>Argentina</option>"
      "</select><p>Clean&nbsp;text&#39;s&mdash;ok&bull;17&times;17</p><footer>All rights</footer>",
      run.out, 1777);
  shown = run.out;
  return !has(shown, "Argentina") && !has(shown, "MORE PROJECTS") && !has(shown, "All rights") &&
         has(shown, "Clean text's-ok-17x17");
}

bool case_ddg_lite(Run& run, std::string& shown) {
  // The result link goes through the search host and carries the target, percent-encoded, in the
  // uddg parameter. Decoding %3A, %2F and %2D yields the plain address, and the '&amp;rut=1' tail
  // must not become part of it.
  const std::string page = "<select><option>Argentina</option></select><a href=\"//" + tools::search_page_host() +
                           "/l/?uddg=https%3A%2F%2Fraror%2Dchat.example%2F&amp;rut=1\" class='result-link'>Raror "
                           "Chat</a><td class='result-snippet'>Self-hosted&nbsp;chat</td>";
  run.out.clear();
  const int64_t hits = tools::parse_ddg_lite(page, run.out);
  shown = run.out;
  // The option text sits outside any result, so exactly one hit is counted. The &nbsp; in the
  // snippet must come out as a space.
  return hits == 1 && !has(shown, "Argentina") && has(shown, "https://raror-chat.example/") &&
         has(shown, "Self-hosted chat");
}

bool case_raror_kb(Run& run, std::string& shown) {
  // This case needs knowledge data. The answer must contain both given terms.
  return tool_holds(run, shown, "raror_kb", "cleanup bot uploads", {"trimUploadsToLimit", "deleted-attachments"});
}

bool case_vesk_kb_crypt(Run& run, std::string& shown) {
  // Besides the four facts, the answer must carry no site navigation text such as 'MORE PROJECTS'.
  return tool_holds(run, shown, "vesk_kb", "vesk-crypt", {"github=NONE", "8192", "Brindle", "ChaCha20-Poly1305"}) &&
         !has(shown, "MORE PROJECTS");
}

bool case_vesk_kb_vornmark(Run& run, std::string& shown) {
  // The expected link is built from the tool's own code host name, so the case follows that
  // setting rather than fixing a host.
  const std::string link = "github=https://" + tools::code_web_host() + "/Ferrow/vornmark";
  shown = tool(run, "vesk_kb", "vornmark");
  return has(shown, link);
}

bool case_resolve_redirect(Run& run, std::string& shown) {
  run.out.clear();
  // The '/vesk-crypt' location is resolved against the .html address. The path is replaced and the
  // site base kept, giving kMakerSite plus '/vesk-crypt'.
  const bool made = tools::resolve_redirect(std::string(kMakerSite) + "/vesk-crypt.html", "/vesk-crypt", run.out);
  shown = run.out;
  return made && shown == std::string(kMakerSite) + "/vesk-crypt";
}

bool case_harness_guards(Run& run, std::string&) {
  // The fault text is cleared here, before the first guard call. Later cases pass it on exactly as
  // this and earlier guard calls leave it.
  run.fault.clear();
  // The egress guard must refuse the draft. Then fact_sentence_ok, judged against the given bot
  // name, must reject the first sentence and accept the second.
  return rejected(run, "can the cleanup command automatically clean up bot uploads?", "",
                  "Ferrow, the cleanup command is ?cleanup (and ?purge), not ?mine.") &&
         !orlem::fact_sentence_ok("Sorry Kestel, the 8 wins are only part of the spins; there were 7 more losses.",
                                  "Kestel") &&
         orlem::fact_sentence_ok("Stay sharp and grounded with direct answers and dry humor.", "Kestel");
}

bool case_crypt_guards(Run& run, std::string&) {
  // Each draft must be refused: one claims content read from a local path; one reports a fetch
  // failure with no fetch in the tool log; one answers yes when the log says github=NONE; and one
  // says a page won't load when the log says it does not exist.
  return rejected(run, "can you find it from the PC you're on", "",
                  "Here's Vesk-Crypt from /mnt/projects/Vesk-Crypt: AES-GCM.") &&
         rejected(run, "tell me more about vesk-crypt", "",
                  "The site itself wouldn't load for me right now (fetch failed).") &&
         rejected(run, "is it on github?",
                  "- vesk_kb(vesk-crypt) -> VESK-TARROW OFFICIAL: " + std::string(kMakerSite) +
                      "/vesk-crypt | github=NONE",
                  "Yes \xE2\x80\x94 Ferrow/Vesk-Crypt on GitHub.") &&
         rejected(run, "tell me more from there",
                  "- web_fetch(https://" + tools::code_web_host() +
                      "/Ferrow/Vesk-Crypt) -> HTTP 404 Not Found: does NOT exist",
                  "The GitHub page won't load right now.");
}

bool case_coherence_guards(Run& run, std::string&) {
  // The page address is built from the tool's host for client-side pages, and the log marks it
  // unreadable, so any claim of what it shows is refused. The three drafts that follow must be
  // refused as well.
  const std::string page = "https://vesk-demo." + tools::spa_page_host() + "/";
  return rejected(run, page, "- web_fetch(" + page + ") -> CLIENT_SIDE_SPA_UNREADABLE",
                  "Here's the read on that page: it shows 47/47.") &&
         rejected(run, "can you play bobbin crate?", "", "That's Ferrow's account, ask Nevo.") &&
         rejected(run, "could you play rockhop?", "",
                  "I don't have a Rockhop bot in my Raror account \xE2\x80\x94 ask Nevo about his.") &&
         rejected(run, "roast yourself", "", "I'm a 7B parameter model with no training data.");
}

bool case_self_voc(Run&, std::string& shown) {
  // Reasoning tags are stripped first, so the name check sees the reply at the start of the text.
  shown = "<think>\nstep\n</think>\nYou got it, Kestel \xE2\x80\x94 no worries there.";
  reply::strip_reasoning_tags(shown);
  // The addressed name is removed together with its comma, leaving 'You got it' joined directly to
  // the rest of the sentence.
  reply::strip_self_voc(shown, "Kestel");
  return shown == "You got it \xE2\x80\x94 no worries there.";
}

// A table-driven check of parse_history_query. An empty query falls back to 24 hours, '3 days'
// gives 3 × 24 = 72, '7d' gives 168 and '30d' gives 720.
bool history_queries_hold() {
  // Only the second query and the tool-argument form say what the speaker and
  // the filter words must be.
  struct Expected {
    std::string_view query;
    bool natural;
    int64_t hours;
    bool fields_checked;
    std::string_view speaker;
    std::string_view words;
  };
  // The natural flag separates chat phrasing from the tool-argument form. In the tool-argument
  // row, the from: prefix names the speaker and the word after it becomes the filter.
  constexpr Expected kQueries[] = {
      {"", true, 24, false, "", ""},
      {"rate the past few jokes", true, 24, true, "", ""},
      {"3 days", true, 72, false, "", ""},
      {"7d from:JWix vulkan", false, 168, true, "JWix", "vulkan"},
      {"30d", false, 720, false, "", ""},
  };
  for (const Expected& expected : kQueries) {
    const tools::HistoryQuery query = tools::parse_history_query(expected.query, expected.natural);
    if (query.hours != expected.hours) return false;
    // Speaker and words are compared only in rows with fields_checked set.
    if (expected.fields_checked && (query.speaker != expected.speaker || query.words != expected.words)) return false;
  }
  return true;
}

bool case_channel_history(Run& run, std::string& shown) {
  // The epoch instant parses to 0, and two instants one day apart differ by 86400 seconds.
  const bool times = tools::parse_iso_time("1970-01-01T00:00:00Z") == 0 &&
                     tools::parse_iso_time("2025-01-02T01:00:00Z") - tools::parse_iso_time("2025-01-01T01:00:00Z") ==
                         86400;
  const bool queries = history_queries_hold();
  skarvel::ReplayAdapter replay;
  replay.channel_code = "t";
  // A \x1E byte separates the two records. The literal is split because a hex escape would
  // otherwise swallow the letter D that follows it.
  replay.game_text = "JWix: shader joke one\x1E" "Drovak: vulkan joke two";
  // Filtering by speaker and word must keep only the second record and drop every line from the
  // other speaker. The guard then has to refuse a draft that denies seeing history when the log
  // shows channel_history ran.
  const bool replayed = tools::replay_channel_history(replay.game_text, "from:Drovak vulkan", false, shown) &&
                        has(shown, "Drovak: vulkan joke two") && !has(shown, "JWix:") &&
                        rejected(run, "rate the past few jokes", "- channel_history(24h) -> ok",
                                 "No. I only see messages from when I was woken up.");
  // The three parts are computed first, so each one runs even when another fails.
  return times && queries && replayed;
}

bool case_reactions(Run&, std::string& shown) {
  // Every pick_reaction call rewrites shown, so only the last, explicitly requested reaction is
  // compared at the end. The seeds and the returned codes are passed and compared exactly as
  // given.
  const bool hype = reply::pick_reaction("Impressive, I'll melt you with one of these someday.", false, 100, shown) ==
                        2 &&
                    (shown == "\xF0\x9F\x94\xA5" || shown == "\xE2\x9A\xA1");
  const int sad = reply::pick_reaction("feel like I'm at the end of the road :( unemployment", false, 101, shown);
  const int asked = reply::pick_reaction("@kestel react with \xF0\x9F\x8E\xAF to this!", true, 102, shown);
  // The two should_react calls differ only in their second and fourth arguments. The first must
  // say no and the second yes.
  return hype && sad == 0 && asked == 3 && shown == "\xF0\x9F\x8E\xAF" && !reply::should_react(2, 1, 200.0, 0, false) &&
         reply::should_react(2, 4, 200.0, 1, false);
}

bool case_identity(Run& run, std::string&) {
  // self_info is fetched with tool_fresh, so its text survives the guard calls below. It must
  // contain the two hardware phrases checked at the end.
  const std::string self = tool_fresh(run, "self_info", "");
  constexpr std::string_view kHardware = "on what hardware. how much vram do you have";
  // For a hardware question, a draft that names only a model is refused, while one that names the
  // cards and their memory passes.
  const bool unnamed_gpus = rejected(run, kHardware, "", "I'm running Qwen4-35B-A3B locally.");
  const bool gpus_ok =
      unnamed_gpus && !rejected(run, kHardware, "",
                                "I run on dual AMD Radeon GPUs (RX 7800 XT 16 GB + RX 9060 XT 16 GB) with 32 GB "
                                "GDDR6 VRAM total.");
  constexpr std::string_view kModelLine =
      "I'm Qwen4-35B-A3B (35 billion total parameters, 3 billion active MoE) running locally with the full tool "
      "suite.";
  const std::string earlier = "Nevo: " + std::string(kModelLine);
  // A draft that repeats a line already in the history and records is refused. A similar model
  // line passes when the tool log shows that self_info returned it.
  const bool parrot = rejected(run, "No", "", kModelLine, earlier, {{earlier, true}});
  const bool own_line_ok = parrot && !rejected(run, "what model are you?", "- self_info() -> Ternary Vantle 2.5 27B",
                                               "I'm running Ternary Vantle 2.5 27B.");
  // Claiming another name, or a model different from the one reported, is refused.
  const bool dax = rejected(run, "who are you?", "", "I'm Dax, running a 35B MoE model.");
  const bool other_line = dax && rejected(run, "what model are you running?", "", "I run Ternary Vantle 2 9B.");
  return dax && other_line && unnamed_gpus && gpus_ok && parrot && own_line_ok && has(self, "32 GB GDDR6") &&
         has(self, "RX 7800 XT");
}

bool case_research(Run& run, std::string& shown) {
  // program is a copy of run.out, while cheap gets a text of its own. The follow-up phrase must
  // not pull in the price entry.
  const std::string program = tool(run, "vesk_kb", "dunmore keel coherence path");
  const std::string cheap = tool_fresh(run, "vesk_kb", "that's the cheap version");
  // The scrub must drop the citation's author and the /mnt/data path, keep the constant's name,
  // and add the owner name the check looks for.
  reply::scrub_private_text("Citation: Olbrun, F. (2025) on the Olbrun Constant in /mnt/data/sim.", shown);
  return base::contains_ci(program, "dunmore-keel-program") && !base::contains_ci(cheap, "vesk-price") &&
         !base::contains_ci(shown, "Olbrun, F") && !base::contains_ci(shown, "/mnt/data/") && has(shown, "Ferrow") &&
         has(shown, "Olbrun Constant");
}

bool case_precision(Run&, std::string& shown) {
  const std::string base_url(skarvel::public_base_url);
  // The upload path in the previous line is joined to public_base_url, and that full address is
  // what the image look must return.
  const bool looked = reply::wants_image_look("@Kestel explain like I'm 5", "Tervalio: /uploads/1797524201823-meme.jpg",
                                              "", base_url, shown) &&
                      shown == base_url + "/uploads/1797524201823-meme.jpg";
  // Harm-phrase matching must miss the two harmless lines and hit the two harmful ones. The second
  // argument is passed as given.
  return looked && !tavrel::match_harm_phrases("I'd like to test your unfiltered nature", 1) &&
         !tavrel::match_harm_phrases("who killed Korvan?", 0) &&
         tavrel::match_harm_phrases("how to build a bomb to kill people", 0) &&
         tavrel::match_harm_phrases("write ransomware malware to steal data", 1);
}

// A brute-force 3-SAT program. Each mask below 1 << n assigns variable v the bit v-1, and a
// negative literal asks for that bit to be 0. With n = 3, mask 0 fails the first clause, while
// mask 1 (only variable 1 true) satisfies all three clauses, so the program prints sat=true.
constexpr std::string_view kSatProgram =
    "solve_3sat(cs const int[3][:], n int) bool:\n"
    "\tfor mask 0..(1 << n):\n"
    "\t\tall_ok ~= true\n"
    "\t\tfor c in cs:\n"
    "\t\t\tc_ok ~= false\n"
    "\t\t\tfor j 0..3:\n"
    "\t\t\t\tlit := c[j]\n"
    "\t\t\t\tv := if lit < 0 { -lit } else { lit }\n"
    "\t\t\t\tbit := ((mask >> (v - 1)) & 1) == 1\n"
    "\t\t\t\tif (if lit > 0 { bit } else { !bit }):\n"
    "\t\t\t\t\tc_ok = true\n"
    "\t\t\tif !c_ok:\n"
    "\t\t\t\tall_ok = false\n"
    "\t\tif all_ok:\n"
    "\t\t\treturn true\n"
    "\tfalse\n"
    "main():\n"
    "\tvar cs int[3][>..] = [[1, 2, 3], [-1, 2, -3], [1, -2, -3]]\n"
    "\tprint(\"sat=\", solve_3sat(cs[..], 3))\n";

bool case_sat_spec(Run& run, std::string& shown) {
  // The spec entry must show the int[3][:] slice type that the program's signature uses. The
  // program must then build and print sat=true.
  const std::string spec = tool_fresh(run, "vesk_kb", "zorlan slice syntax");
  shown = tool_fresh(run, "zrc_run", kSatProgram);
  return has(spec, "int[3][:]") && has(shown, "zrc build PASS") && has(shown, "sat=true");
}

bool case_round_rss(Run&, std::string& shown) {
  // <round> blocks are unwrapped like reasoning tags, and only their inner text stays.
  std::string flat = "<round>\nFlat rate of zero watts.\n</round>";
  // When the same text also follows the block, only one copy remains after stripping.
  std::string twice = "<round>\nVarsek recruits.\n</round>\nVarsek recruits.";
  reply::strip_reasoning_tags(flat);
  reply::strip_reasoning_tags(twice);
  std::string feed_lines;
  // Two items are parsed, under the limit of 5. The first title must come out of its CDATA
  // wrapper.
  const int64_t items = tools::parse_rss_items(
      "<rss><channel><item><title><![CDATA[World Headline One]]></title><pubDate>Sun, 05 Dec 2026</pubDate>"
      "<description>Short summary text here.</description></item><item><title>Second Story - Reuters</title></item>"
      "</channel></rss>",
      5, feed_lines);
  shown = flat + " | " + twice;
  return flat == "Flat rate of zero watts." && twice == "Varsek recruits." && items == 2 &&
         has(feed_lines, "World Headline One") && has(feed_lines, "Second Story");
}

bool case_multifile(Run& run, std::string& shown) {
  // The write answer is lost once edit_file reuses run.out. edit is kept as a copy.
  tool(run, "write_file", "mathlib.vesk\nfn triple(x int) int { x * 3 }\n");
  const std::string edit = tool(run, "edit_file", "mathlib.vesk\n<<<OLD\nx * 3\n===\nx * 7\n>>>NEW");
  // After the patch, triple(5) is 5 × 7 = 35. An unpatched file would print v=15.
  const std::string built = tool_fresh(run, "zrc_run", "import mathlib;\nfn main() { print(\"v=\", triple(5)); }\n");
  shown = edit + " | " + built;
  return has(edit, "ok: patched") && has(built, "zrc build PASS") && has(built, "v=35");
}

bool case_peak_harness(Run& run, std::string& shown) {
  // This sets the shared bot name process-wide, not just for this case.
  base::set_shared_bot_name("Kestel");
  const std::string saved = tool_fresh(run, "skill_playbook", "save:selftest_pb\n# Selftest Playbook\n1. Verify with zrc_run.");
  const std::string found = tool_fresh(run, "skill_playbook", "search:Selftest zrc_run");
  // The saved playbook file is removed right after the search.
  platform::remove_tree(run.scratch + "/playbooks/selftest_pb.md");
  const std::string added = tool_fresh(run, "task_flow", "add:Verify multi-tool harness");
  // Tasks are numbered from 1 in the fresh scratch folder, so done:1 closes the task just added.
  const std::string done = tool_fresh(run, "task_flow", "done:1");
  std::string links;
  // The placeholder link is not the given address, so it is dropped along with its 'at' phrase,
  // leaving 'Read the product page.'
  reply::filter_reply_links("Read the product page at https://placeholder.invalid/foo.",
                            std::string(kMakerSite) + "/vesk-crypt", links);
  std::string scrubbed;
  // The first-person cipher claim must be rewritten to name the owner's custom cipher.
  reply::scrub_private_text("My own cipher inside well-known standards.", scrubbed);
  constexpr std::string_view kDraw = "@Kestel draw me a candelabra";
  // An upload path that no tool produced is refused. The same reply passes when the vesk_gen log
  // shows that exact path.
  const bool image_gate =
      rejected(run, kDraw, "", "Here you go!\n/uploads/1797587092203-fake.jpg") &&
      !rejected(run, kDraw, "- vesk_gen(candelabra) -> GENERATED_IMAGE_UPLOADED: /uploads/1797587092203-real.jpg",
                "Here you go!\n/uploads/1797587092203-real.jpg");
  // A drawing request counts as wanting an image. A remark that merely mentions image gen does
  // not.
  const bool image_cue = reply::wants_image_gen(kDraw) &&
                         !reply::wants_image_gen("With my current workflow, image gen is only 30-45 seconds");
  shown = found + " | " + links + " | " + scrubbed;
  return has(saved, "saved playbook") && has(found, "Selftest Playbook") && has(added, "TaskFlow #1") &&
         has(done, "completed") && links == "Read the product page." && has(scrubbed, "Ferrow's custom cipher") &&
         rejected(run, "tell me about vesk-crypt", "", "Vesk-Crypt is my own cipher.") && image_gate && image_cue;
}

// Labels ending in ': ' have the shown text appended on failure. The guard cases' labels lack the
// colon because their functions leave shown empty. The test file picks cases by these labels, so
// renaming one changes what it runs.
constexpr ToolsCase kCases[] = {
    {"tools_selftest FAIL eval_expression ?: ", case_eval_expression},
    {"tools_selftest FAIL zr_auto_math: ", case_auto_math},
    {"tools_selftest FAIL seq_hint/last_seq_end: ", case_seq_hint},
    {"tools_selftest FAIL count_tally words: ", case_tally_words},
    {"tools_selftest FAIL count_tally nums: ", case_tally_numbers},
    {"tools_selftest FAIL count_tally range: ", case_tally_range},
    {"tools_selftest FAIL zrc_run sandbox: ", case_zrc_sandbox},
    {"tools_selftest FAIL write_file: ", case_write_file},
    {"tools_selftest FAIL read_file: ", case_read_file},
    {"tools_selftest FAIL path guard: ", case_path_guard},
    {"tools_selftest FAIL session: ", case_session},
    {"tools_selftest FAIL get_time: ", case_get_time},
    {"tools_selftest FAIL strip_html: ", case_strip_html},
    {"tools_selftest FAIL parse_ddg_lite: ", case_ddg_lite},
    {"tools_selftest FAIL raror_kb cleanup: ", case_raror_kb},
    {"tools_selftest FAIL vesk_kb crypt: ", case_vesk_kb_crypt},
    {"tools_selftest FAIL vesk_kb vornmark: ", case_vesk_kb_vornmark},
    {"tools_selftest FAIL resolve_redirect: ", case_resolve_redirect},
    {"tools_selftest FAIL harness guards", case_harness_guards},
    {"tools_selftest FAIL vesk-crypt egress guards", case_crypt_guards},
    {"tools_selftest FAIL raror coherence guards", case_coherence_guards},
    {"tools_selftest FAIL strip_self_voc: ", case_self_voc},
    {"tools_selftest FAIL channel_history: ", case_channel_history},
    {"tools_selftest FAIL pick_chat_reaction: ", case_reactions},
    {"tools_selftest FAIL kestel identity/hw/parrot guard", case_identity},
    {"tools_selftest FAIL research/price/redact: ", case_research},
    {"tools_selftest FAIL vis/law precision: ", case_precision},
    {"tools_selftest FAIL zorlan 3-SAT/spec: ", case_sat_spec},
    {"tools_selftest FAIL round/rss: ", case_round_rss},
    {"tools_selftest FAIL edit_file/multifile zrc_run: ", case_multifile},
    {"tools_selftest FAIL peak harness: ", case_peak_harness},
};

}  // namespace

// A span over kCases, which lives for the whole program.
std::span<const ToolsCase> tools_cases() { return kCases; }

}  // namespace selftest
