#pragma once
// What each game taught the agent, kept in a folder of its own under the games
// folder: the command catalogue, lessons and rules tables (with a byte copy of
// each as the last load found it), the effects log and the archive of rows that
// left a table. One game's memory is held at a time, replaced at every load.
// The player's numbers in the game are env::current_numbers() (env/tmap), which
// every load empties as well.

#include <cstddef>
#include <string>
#include <string_view>

namespace env {

// 477 catalogue rows, 377 lessons or 77 rules stay far below; a table past
// this, or one that is no regular file, is refused (one log line) and counts
// as unreadable.
inline constexpr std::size_t kGameTableMaxBytes = std::size_t{8} << 20;

struct GameKnowledge {
  std::string game_dir;   // folder of the current game; empty when there is none
  std::string catalog;    // catalog.tsv, whole
  std::string lessons;    // lessons.tsv, whole
  std::string rules;      // rules.tsv, whole
  std::string need_list;  // moves the game answered with "need", one a line
  bool memory_on = false;
  // The game's three tables are one save, held whole (platform/held_writes)
  // while any of them is refused: a table that exists but could not be read
  // at the load, or one refused again at a save after it was refused once in
  // the run. Each save holds the whole of it again, and the whole of it is
  // written once the last refused table reads, at a save, a beat or the stop.
  bool saves_held = false;
  // Which tables are held. A table the load could not read has in memory
  // only what was learned since (with what an earlier load held and
  // learned), merged into the first version of the file that reads cleanly,
  // or written where none is; the others are written as their save would
  // write them, merged into a version there that is not the one they were
  // read from.
  bool catalog_held = false;
  bool lessons_held = false;
  bool rules_held = false;
};

// The memory of the current game (process-wide, empty at start-up).
GameKnowledge& game_knowledge();

// The games folder of the bot (see gui_games_dir, with HOME from the process
// environment), made with its parents when missing. Failures to make it are
// not reported: the path is given all the same.
std::string games_dir(std::string_view bot_name);

// The game's name as a folder name: ASCII letters lowered, digits, "_" and "-";
// every other byte dropped ("Mine-Bot 2!" gives "mine-bot2").
std::string game_dir_name(std::string_view game_name);

// Loads one game's memory: clears it and the current numbers and turns memory
// on; with a games folder and a game name whose folder name is not empty, makes
// the game folder, reads the three tables, writes their backups, renames an
// effects.tsv of 777001 bytes or more to effects-<unix seconds>.tsv (never
// over an archive there: then effects-<unix seconds>-2.tsv, -3 and on) and
// archives the rules unused for more than 21 days. A missing table reads as
// empty; one that exists but is refused or cannot be read keeps its backup and
// holds this load's saves.
void game_knowledge_files(std::string_view games_root, std::string_view game_name);

// Rewrites catalog.tsv, lessons.tsv and rules.tsv from memory, each whole
// through a temporary file and a rename; nothing without a game folder. The
// three are one save: while any of them is refused (at the load, or again at
// a save once it was refused in the run), or a write of them did not land,
// the whole save is held (platform/held_writes) and tried at each save, at
// each beat and at the stop, and none is written while one is still refused.
// Once the last of them reads, all three are written: a table the load could
// not read has the rows learned since the load merged into the version there
// (a catalogue row by its command, lesson and rule rows by their keys with
// their counts added), or written where there is none; the others are
// written from memory, merged into a version there that is not the one the
// run last read or wrote. Memory takes in each version written. A table that
// was refused once in the run stays watched: a save that finds there a
// version the run did not write (the user's mend, a disk that came back)
// merges memory into it, with the run's last save as the base, so the
// evidence a version already holds is never counted again.
void game_memory_files();

// Appends "<unix seconds> TAB <reason> TAB <row> LF" to the game's archive.tsv;
// nothing without a game folder. The row is given without its LF.
void archive_rows(std::string_view reason, std::string_view row);

}  // namespace env
