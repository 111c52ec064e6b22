/*
 * Holds the function catalogue as four constant tables: signature kinds, guards, template bodies
 * and their test expressions. They are copied once into a function-local static Catalog, whose
 * vectors every public accessor reads. Each accessor first goes through built(), so the copy
 * happens on whichever call comes first, and later calls find the flag set and skip it. Lookups by
 * id scan in table order. For an id the table lacks, they fall back to the table's first entry
 * rather than failing. The ids have gaps (no signature kind or guard 6, no templates 106, 116 or
 * 126), so the fallback decides what such ids yield. Tests are found by the template they belong
 * to, not by their own id.
 */
#include "orlem/combinatorial/template_catalog.h"

#include <vector>

namespace orlem {
namespace {

// The catalogue's texts are program text of the maker's language, byte for
// byte: blanks, quotes and backslash escapes (\t, \n) belong to them.
// Signature kinds: id, name, params, ret.
constexpr SignatureKind kSignatureKinds[] = {
    {1, "solve_int", "x int", "int"},
    {2, "solve_pair", "a int, b int", "int"},
    {3, "solve_triple", "x int, lo int, hi int", "int"},
    {4, "solve_bytes", "s const byte[:]", "int"},
    {5, "solve_bpair", "a const byte[:], b const byte[:]", "bool"},
    {7, "solve_pred", "s const byte[:]", "bool"},
    {8, "solve_slice", "xs const int[:]", "int"},
    {9, "solve_slice_k", "xs const int[:], target int", "int"},
};

// Guards: id, name, code, enabled, safe. A code ends with one blank; the body
// follows it directly.
constexpr GuardEntry kGuards[] = {
    {1, "none_needed", "", true, true},
    {2, "clamp_gf17_bounds", R"z(let v = if x < 0 { 0 } else if x > 83520 { 83520 } else { x }; )z", true, true},
    {3, "div_zero_guard", R"z(if b == 0 { return 0; } )z", true, true},
    {4, "empty_bytes_zero", R"z(if s.len == 0 { return 0; } )z", true, true},
    {5, "empty_bytes_true", R"z(if s.len <= 1 { return true; } )z", true, true},
    {7, "empty_slice_zero", R"z(if xs.len == 0 { return 0; } )z", true, true},
    {8, "empty_slice_neg1", R"z(if xs.len == 0 { return -1; } )z", true, true},
    {9, "unsafe_no_zero_guard", "", true, false},
    {10, "non_neg_clamp", R"z(let nx = if x < 0 { 0 } else { x }; )z", true, true},
};

// Templates in ascending id: id, hue, family, name, body_stmt, body_expr, weight,
// weight_b. Seeding depends on this order.
constexpr TemplateEntry kTemplates[] = {
    {101, 0, "digit", "gf17_tier3_digit",
     R"z(var r = v; r = r / 4913; let out = r % 17; return out;)z",
     R"z((v / 4913) % 17)z",
     10, 45},
    {102, 0, "encode", "gf17_pack_pair",
     R"z(let d0 = a % 17; let d1 = b % 17; let res = d0 + d1 * 17; return res;)z",
     R"z((a % 17) + (b % 17) * 17)z",
     10, 40},
    {103, 0, "trit", "trit_balance_step",
     R"z(if x > 0 { return 1; } if x < 0 { return -1; } return 0;)z",
     R"z(if x > 0 { 1 } else if x < 0 { -1 } else { 0 })z",
     10, 35},
    {104, 1, "clamp", "clamp_range_int",
     R"z(if x < lo { return lo; } if x > hi { return hi; } return x;)z",
     R"z(if x < lo { lo } else if x > hi { hi } else { x })z",
     12, 30},
    {105, 1, "modulo", "safe_mod_pos",
     R"z(var m = b; if m < 0 { m = -m; } let r = a % m; if r < 0 { return r + m; } return r;)z",
     R"z(let m = if b < 0 { -b } else { b }; let r = a % m; if r < 0 { r + m } else { r })z",
     15, 50},
    {107, 1, "divisor", "euclid_gcd",
     R"z(var u = a; if u < 0 { u = -u; } var v = b; if v < 0 { v = -v; } while v != 0 { let t = u % v; u = v; v = t; } return u;)z",
     R"z(var u = if a < 0 { -a } else { a }; var v = if b < 0 { -b } else { b }; while v != 0 { let t = u % v; u = v; v = t; } u)z",
     14, 95},
    {108, 1, "power", "int_pow_pos",
     R"z(var res = 1; var base = a; var e = b; if e < 0 { e = 0; } while e > 0 { if (e & 1) == 1 { res = res * base; } base = base * base; e = e >> 1; } return res;)z",
     R"z(var res = 1; var bs = a; var e = if b < 0 { 0 } else { b }; while e > 0 { res = if (e & 1) == 1 { res * bs } else { res }; bs *= bs; e >>= 1; } res)z",
     15, 180},
    {109, 1, "distance", "abs_diff_int",
     R"z(let d = a - b; if d < 0 { return -d; } return d;)z",
     R"z(if a >= b { a - b } else { b - a })z",
     8, 25},
    {110, 2, "vowel", "count_ascii_vowels",
     R"z(var n = 0; for i in s.len { var l = s[i]; if l >= 'A' && l <= 'Z' { l = l + 32; } if l == 'a' || l == 'e' || l == 'i' || l == 'o' || l == 'u' { n = n + 1; } } return n;)z",
     R"z(var n = 0; for c in s { let l = if c >= 'A' && c <= 'Z' { c + 32 } else { c }; n += if l == 'a' || l == 'e' || l == 'i' || l == 'o' || l == 'u' { 1 } else { 0 }; } n)z",
     12, 240},
    {111, 2, "digits", "count_ascii_digits",
     R"z(var n = 0; for i in s.len { let c = s[i]; if c >= '0' && c <= '9' { n = n + 1; } } return n;)z",
     R"z(var n = 0; for c in s { n += if c >= '0' && c <= '9' { 1 } else { 0 }; } n)z",
     10, 190},
    {112, 2, "palindrome", "is_byte_palindrome",
     R"z(var i = 0; var j = s.len - 1; while i < j { if s[i] != s[j] { return false; } i = i + 1; j = j - 1; } return true;)z",
     R"z(var i = 0; var j = s.len - 1; while i < j { if s[i] != s[j] { return false; } i++; j--; } true)z",
     12, 310},
    {113, 2, "prefix", "has_ascii_prefix_ci",
     R"z(if b.len > a.len { return false; } for i in b.len { var ca = a[i]; if ca >= 'A' && ca <= 'Z' { ca = ca + 32; } var cb = b[i]; if cb >= 'A' && cb <= 'Z' { cb = cb + 32; } if ca != cb { return false; } } return true;)z",
     R"z(if b.len > a.len { return false; } for i in b.len { let ca = if a[i] >= 'A' && a[i] <= 'Z' { a[i] + 32 } else { a[i] }; let cb = if b[i] >= 'A' && b[i] <= 'Z' { b[i] + 32 } else { b[i] }; if ca != cb { return false; } } true)z",
     14, 220},
    {114, 2, "words", "count_space_words",
     R"z(var n = 0; var in_w = false; for i in s.len { let c = s[i]; let sp = c == ' ' || c == '\t' || c == '\n'; if !sp && !in_w { n = n + 1; in_w = true; } else if sp { in_w = false; } } return n;)z",
     R"z(var n = 0; var w = false; for c in s { let sp = c == ' ' || c == '\t' || c == '\n'; n += if !sp && !w { 1 } else { 0 }; w = !sp; } n)z",
     12, 380},
    {115, 2, "hash", "whash_prime17",
     R"z(var h = 0; for i in s.len { let c = s[i] as int; h = (h * 17 + c + 1) % 83521; } return h;)z",
     R"z(var h = 0; for c in s { h = (h * 17 + (c as int) + 1) % 83521; } h)z",
     11, 140},
    {117, 2, "runs", "count_char_runs",
     R"z(var r = 1; for i in 1..s.len { let diff = s[i] != s[i - 1]; if diff { r = r + 1; } } return r;)z",
     R"z(var r = 1; for i in 1..s.len { r += if s[i] != s[i - 1] { 1 } else { 0 }; } r)z",
     12, 210},
    {118, 3, "sum", "sum_int_slice",
     R"z(var total = 0; for i in xs.len { total = total + xs[i]; } return total;)z",
     R"z(var t = 0; for v in xs { t += v; } t)z",
     9, 120},
    {119, 3, "maximum", "max_int_slice",
     R"z(var m = xs[0]; for i in 1..xs.len { let v = xs[i]; if v > m { m = v; } } return m;)z",
     R"z(var m = xs[0]; for i in 1..xs.len { m = if xs[i] > m { xs[i] } else { m }; } m)z",
     10, 420},
    {120, 3, "minimum", "min_int_slice",
     R"z(var m = xs[0]; for i in 1..xs.len { let v = xs[i]; if v < m { m = v; } } return m;)z",
     R"z(var m = xs[0]; for i in 1..xs.len { m = if xs[i] < m { xs[i] } else { m }; } m)z",
     10, 420},
    {121, 3, "sorted", "is_non_increasing",
     R"z(for i in 1..xs.len { let bad = xs[i] > xs[i - 1]; if bad { return 0; } } return 1;)z",
     R"z(for i in 1..xs.len { if xs[i] > xs[i - 1] { return 0; } } 1)z",
     10, 510},
    {122, 3, "threshold", "count_at_least",
     R"z(var count = 0; for i in xs.len { if xs[i] >= target { count = count + 1; } } return count;)z",
     R"z(var c = 0; for v in xs { c += if v >= target { 1 } else { 0 }; } c)z",
     10, 340},
    {123, 3, "search", "binary_search_desc",
     R"z(var lo = 0; var hi = xs.len; while lo < hi { let mid = (lo + hi) / 2; if xs[mid] == target { return mid; } if xs[mid] > target { lo = mid + 1; } else { hi = mid; } } return -1;)z",
     R"z(var lo = 0; var hi = xs.len; while lo < hi { let m = (lo + hi) / 2; if xs[m] == target { return m; } lo = if xs[m] > target { m + 1 } else { lo }; hi = if xs[m] > target { hi } else { m }; } -1)z",
     14, 390},
    {124, 4, "bits", "popcount_pos_int",
     R"z(var u = x; if u < 0 { u = -u; } var count = 0; while u > 0 { count = count + (u & 1); u = u >> 1; } return count;)z",
     R"z(var u = if x < 0 { -x } else { x }; var c = 0; while u > 0 { c += u & 1; u >>= 1; } c)z",
     11, 130},
    {125, 4, "xor", "xor_fold_slice",
     R"z(var accum = 0; for i in xs.len { accum = accum ^ xs[i]; } return accum;)z",
     R"z(var acc = 0; for v in xs { acc ^= v; } acc)z",
     9, 110},
    {127, 5, "wrap", "ring_wrap_17",
     R"z(let rem = x % 17; if rem < 0 { return rem + 17; } return rem;)z",
     R"z(let r = x % 17; if r < 0 { r + 17 } else { r })z",
     9, 45},
    {128, 5, "shell", "early_exit_depth",
     R"z(for idx in xs.len { let stop = xs[idx] < target; if stop { return idx; } } return xs.len;)z",
     R"z(for i in xs.len { if xs[i] < target { return i; } } xs.len)z",
     10, 480},
};

// Tests in ascending id: id, template id, expr. The expected results are part
// of each expression.
constexpr TemplateTest kTests[] = {
    {1, 101,
     R"z(solve_int(4913 * 7 + 34) == 7 && solve_int(0) == 0 && solve_int(99999) == (17 - 1))z"},
    {2, 102,
     R"z(solve_pair(5, 3) == 5 + 3 * 17 && solve_pair(17, 1) == 17)z"},
    {3, 103,
     R"z(solve_int(42) == 1 && solve_int(-9) == -1 && solve_int(0) == 0)z"},
    {4, 104,
     R"z(solve_triple(25, 0, 17) == 17 && solve_triple(-4, 0, 17) == 0 && solve_triple(9, 0, 17) == 9)z"},
    {5, 105,
     R"z(solve_pair(-3, 17) == 14 && solve_pair(20, 17) == 3 && solve_pair(10, 0) == 0)z"},
    {7, 107,
     R"z(solve_pair(34, 51) == 17 && solve_pair(17, 0) == 17)z"},
    {8, 108,
     R"z(solve_pair(17, 3) == 4913 && solve_pair(3, 4) == 81 && solve_pair(5, 0) == 1)z"},
    {9, 109,
     R"z(solve_pair(10, 27) == 17 && solve_pair(27, 10) == 17)z"},
    {10, 110,
     R"z(solve_bytes("VeskSphere") == 3 && solve_bytes("") == 0)z"},
    {11, 111,
     R"z(solve_bytes("gf17_tier4_2027") == 7 && solve_bytes("abc") == 0)z"},
    {12, 112,
     R"z(solve_pred("level") && !solve_pred("zorlan") && solve_pred(""))z"},
    {13, 113,
     R"z(solve_bpair("VeskSphere", "vesk") && !solve_bpair("Hi", "High"))z"},
    {14, 114,
     R"z(solve_bytes("one  two\tthree") == 3 && solve_bytes("   ") == 0)z"},
    {15, 115,
     R"z(solve_bytes("vorn") > 0 && solve_bytes("") == 0)z"},
    {17, 117,
     R"z(solve_bytes("aaabbccccd") == 4 && solve_bytes("") == 0)z"},
    {18, 118,
     R"z(solve_slice([4, 5, 8]) == 17 && solve_slice(empty) == 0)z"},
    {19, 119,
     R"z(solve_slice([3, 17, 9, 2]) == 17 && solve_slice(empty) == 0)z"},
    {20, 120,
     R"z(solve_slice([9, 3, 17, 5]) == 3 && solve_slice(empty) == 0)z"},
    {21, 121,
     R"z(solve_slice([50, 30, 30, 7]) == 1 && solve_slice([10, 20]) == 0)z"},
    {22, 122,
     R"z(solve_slice_k([90, 75, 40, 12], 50) == 2 && solve_slice_k(empty, 10) == 0)z"},
    {23, 123,
     R"z(solve_slice_k([90, 70, 50, 30, 10], 50) == 2 && solve_slice_k([90, 50], 17) == -1)z"},
    {24, 124,
     R"z(solve_int(17) == 2 && solve_int(31) == 5 && solve_int(0) == 0)z"},
    {25, 125,
     R"z(solve_slice([17, 9, 17]) == 9 && solve_slice(empty) == 0)z"},
    {27, 127,
     R"z(solve_int(-3) == 14 && solve_int(35) == 1)z"},
    {28, 128,
     R"z(solve_slice_k([95, 80, 70, 20, 10], 50) == 3 && solve_slice_k(empty, 50) == 0)z"},
};

// The built copies of the four tables, plus the flag that makes building happen once. The vectors
// keep table order, and both the first-entry fallbacks and the span accessors expose that order.
struct Catalog {
  // False only until the first combinatorial_catalog call, and nothing here sets it back, so the
  // vectors are filled exactly once.
  bool combinatorial_built = false;
  std::vector<SignatureKind> signature_kinds;
  std::vector<GuardEntry> template_guards;
  std::vector<TemplateEntry> templates;
  std::vector<TemplateTest> template_tests;
};

// The single shared instance, constructed with empty vectors on first use. Because it sits in an
// unnamed namespace, code outside this file reaches it only through the accessors below.
Catalog& catalog() {
  static Catalog state;
  return state;
}

// Builds before handing out the catalogue. An accessor called before anything else therefore still
// sees filled vectors, never the empty ones whose front() would be undefined in the lookups.
const Catalog& built() {
  combinatorial_catalog();
  return catalog();
}

// Linear search in list order, so when ids repeat the earliest entry wins. Example: guard_by_id(6)
// finds no guard 6 and returns guard 1, whose code is empty, so the rendered function gets no
// guard text at all.
template <typename Entry>
const Entry& first_with_id(const std::vector<Entry>& list, int64_t id) {
  for (const Entry& entry : list) {
    if (entry.id == id) return entry;
  }
  // This fallback requires a non-empty list, since front() on an empty vector is undefined. The
  // four tables all have entries, which keeps the rule.
  return list.front();
}

}  // namespace

// Idempotent: a second call returns at once. It leaves the filled vectors, and any spans or
// references already taken into them, untouched.
void combinatorial_catalog() {
  Catalog& state = catalog();
  if (state.combinatorial_built) return;
  state.combinatorial_built = true;
  // assign copies each constexpr array in table order, so element i of a vector is row i of its
  // table.
  state.signature_kinds.assign(std::begin(kSignatureKinds), std::end(kSignatureKinds));
  state.template_guards.assign(std::begin(kGuards), std::end(kGuards));
  state.templates.assign(std::begin(kTemplates), std::end(kTemplates));
  state.template_tests.assign(std::begin(kTests), std::end(kTests));
}

// Each span views one of the catalogue's vectors. The spans stay valid for the rest of the
// program, because those vectors are filled once and never reassigned after the build.
std::span<const SignatureKind> signature_kinds() { return built().signature_kinds; }
std::span<const GuardEntry> template_guards() { return built().template_guards; }
std::span<const TemplateEntry> templates() { return built().templates; }
std::span<const TemplateTest> template_tests() { return built().template_tests; }

// These return references into the same vectors, so they stay valid just as long as the spans. An
// unknown id yields the first entry (kind 1 solve_int, guard 1 none_needed, template 101) instead
// of an error.
const SignatureKind& signature_by_id(int64_t id) { return first_with_id(built().signature_kinds, id); }
const GuardEntry& guard_by_id(int64_t id) { return first_with_id(built().template_guards, id); }
const TemplateEntry& template_by_id(int64_t id) { return first_with_id(built().templates, id); }

// Matches on template_id, so test 1 is found by asking for template 101. Each expression carries
// its own expected values. For test 1 with guard 2's clamp: 4913 * 7 + 34 = 34425 lies inside
// 0..83520, and 34425 / 4913 = 7, then 7 % 17 = 7. 99999 clamps to 83520, and since 4913 * 17 =
// 83521, 83520 / 4913 = 16, which is 17 - 1.
const TemplateTest& test_for_template(int64_t template_id) {
  const std::vector<TemplateTest>& tests = built().template_tests;
  for (const TemplateTest& test : tests) {
    if (test.template_id == template_id) return test;
  }
  // A template with no test, such as 126, gets test 1. That test calls solve_int, so it fits only
  // kinds whose function has that name.
  return tests.front();
}

}  // namespace orlem
