// What the tests of every program share: files as bytes, whole folders as maps, records shown
// with their blanks and line ends, the switch that rewrites golden files, and (scratch.h) the
// scratch directories with their one clean-up rule.
//
//   write_bytes(dir / "G01/W01/case.pst", "pcf\r\n");   // makes G01/W01 first
//   read_bytes(dir / "G01/W01/case.pst")                 // "pcf\r\n"
//   tree(dir)                                            // {{"G01/W01/case.pst", "pcf\r\n"}}
//   visible(" 1.5\r\n")                                  // "·1.5<CR><LF>"
//   lines_of(read_bytes(dir / "G01/W01/case.pst"))       // {"pcf"}
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scratch.h"

namespace wlcal_test {

namespace fs = std::filesystem;

// The whole file; throws std::runtime_error naming it when it cannot be read, so a missing output
// never reads as an empty one.
std::string read_bytes(const fs::path& file);

// Writes `bytes` as they are (no line-end translation), making the parent folders as needed.
void write_bytes(const fs::path& file, std::string_view bytes);

// Every regular file under `root` by its relative path with '/' separators; empty when `root`
// does not exist.
std::map<std::string, std::string> tree(const fs::path& root);

// Copies every file under `from` into `to`, keeping the relative paths.
void copy_tree(const fs::path& from, const fs::path& to);

// The text with every byte a failing comparison must show: a blank as '·' (so it differs from
// '.'), a tab as <TAB>, CR as <CR> and LF as <LF>; other bytes as they are.
std::string visible(std::string_view text);

// The records, each ended with CR LF.
std::string crlf(std::initializer_list<std::string_view> records);

// The records of `text` without their line ends (LF or CR LF); a last record without LF counts.
//   lines_of("a\r\n\r\nb")   // {"a", "", "b"}
std::vector<std::string> lines_of(std::string_view text);

// "" when the texts are equal; otherwise where they first differ, as "record R, column C:" and
// both records (their line ends included) as visible() shows them, or "<end of file>".
std::string first_difference(std::string_view expected, std::string_view found);

// True when golden files are to be rewritten from the actual output (WLCAL_REGENERATE=1).
bool regenerating();

}  // namespace wlcal_test
