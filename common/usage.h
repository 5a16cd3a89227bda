// The answers of the programs to --help and --version.
//
// A program whose first argument is "--help" prints its usage text (what it reads, what it
// writes, the argument it takes); with "--version" it prints its name and the suite's version.
// Both go to standard output and the program then ends with status 0. Any other first argument,
// and anything after the first, keeps its meaning.
//
//   int main(int argc, char** argv) {
//     if (usage::answered(argc, argv, "calrun")) return 0;
//     ...
//
//   calrun --version   prints "calrun (wlcal) 1.0.0"
//   calrun --help      prints usage::text("calrun"), which begins "usage: calrun NAMEFILE"
//   calrun study.nam   answered() returns false: the driver runs
#pragma once

#include <string_view>

namespace usage {

// The usage text of calrun, calask, calsum, calreport, calimport or wlmod (several lines, each
// ending in
// '\n');
// "" for another name.
std::string_view text(std::string_view program);

// When argv[1] is "--help" or "--version", prints the answer for `program` and returns true.
bool answered(int argc, const char* const* argv, std::string_view program);

// The same with the usage text given by the program itself.
bool answered(int argc, const char* const* argv, std::string_view program,
              std::string_view help_text);

}  // namespace usage
