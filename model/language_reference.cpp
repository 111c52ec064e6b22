/*
 * Holds a fixed, multi-line reference text describing a programming language, its two source
 * dialects, its types and its array syntax. The one function appends that text to a caller's
 * string.
 */
#include "model/language_reference.h"

namespace model {

namespace {

// Seven lines, each ended by a line feed; the backticks are part of the text.
constexpr std::string_view kZorlanReference =
    "OFFICIAL ZORLAN LANGUAGE & API REFERENCE (Ferrow's native AOT language; compiler `zrc`):\n"
    "- Dialects: `.zr` uses indentation layout (`:` opens block, NO braces/semicolons, `x := 1`, `d ~= "
    "2`, `for i 0..n:`, `use math`, `#` comments, omit `fn` e.g. `solve(clauses const int[3][:], n int) "
    "bool:`); `.vesk` uses braces + `;` (`fn solve(clauses const int[3][:], n int) bool { ... }`, `let "
    "x = 1;`, `var d = 2;`, `for i in 0..n { ... }`, `import math;`).\n"
    "- Types & Signatures: `int` (i64), `uint` (u64), `byte` (u8), `real` (f64), `bool`, `i32`, `f32`. "
    "NEVER put `:` before a parameter type and NEVER put `->` before return types!\n"
    "- Arrays & Slices (POSTFIX brackets ALWAYS \xE2\x80\x94" " NEVER write Go-style `[]int` or "
    "`[][]int`!):\n"
    "  * `T[k]` fixed array (`int[3]`), `T[:]` slice view (`int[:]`, `const int[:]`), `T[>..]` growable "
    "array (`var xs int[>..] = []; xs.push(v);`), `T[>..<]` stack/queue.\n"
    "  * Multi-dimensional / 2D data (e.g. 3-SAT clauses or matrices): `int[3][:]` / `int[3][>..]` "
    "(slice/growable of fixed `int[3]` rows, directly indexable `clauses[i][j]`), OR `struct Clause { a "
    "int, b int, c int }` with `Clause[:]` / `Clause[>..]`, OR flat 1D `int[:]` (`clauses[i * 3 + j]`). "
    "Resizable `T[>..]` cannot be nested inside another array (`int[>..][>..]` is invalid; "
    "`byte[][>..]` is a list of frozen strings, iterable only).\n"
    "- Bitwise & Loops: `(mask >> (v - 1)) & 1`, `1 << n`, `for mask in (1 << n) { ... }` (`.vesk`) or "
    "`for mask 0..(1 << n):` (`.zr`). Always test your code with `zrc_run` before replying!\n";

}  // namespace

// Appends rather than assigns, so whatever out already holds stays in front of the reference.
// Calling it twice adds the text twice.
void language_reference_text(std::string& out) { out += kZorlanReference; }

}  // namespace model
