#pragma once
// Where the shared read-only data lies: the AI root, and under it the laws
// directory <root>/vesk/a1. A directory is an AI root when it holds the laws
// root file vesk/a1/_tavrel_root.gf17.

#include <string>

namespace tavrel {

// The AI root: VESK_AI_ROOT as set, ".", "..", or home + "/Vesk-Ai", the first
// that holds the laws root file; else home + "/ai/Vesk-Ai" untested. Never fails.
// Probes afresh on every call, unless the process holds its root.
std::string find_ai_root();

// The laws directory of the same candidates in the same order.
std::string find_laws_dir();

// Probes now and gives the root; from then on both lookups answer with what
// this probe found, without probing. The programs hold it at start-up: their
// settings and working directory do not change while they run, and the
// lookups come several times a turn.
std::string hold_ai_root();

// The probe test: the path names an existing entry that is not a directory,
// following symbolic links. Paths of 4095 bytes or more, or with a NUL byte,
// and entries that cannot be examined count as absent.
bool names_non_directory(const std::string& path);

}  // namespace tavrel
