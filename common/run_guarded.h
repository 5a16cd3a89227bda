// The common end of a program's main: a fault that stops the program becomes one console line
// and a non-zero exit status.
//
//   int main(int argc, char** argv) {
//     if (usage::answered(argc, argv, "calsum")) return 0;
//     return records::run_guarded("calsum", [&] { calsum::run(argc > 1 ? argv[1] : ""); });
//   }
//
// A records::stop_error prints its message as it is (it names the file). Any other fault names
// the program: "calsum: stopped: out of memory" for an allocation that failed,
// "calsum: stopped: <what>" for another std::exception, "calsum: stopped by an unknown fault"
// for anything else. Either way the status is 1; a body that returns gives 0.
//
// The console line is part of the transcript on standard output. When standard error is another
// file (`calrun study.nam > calrun.log`), the program also ends with one closing line there that
// names it and the cause, so that a redirected run cannot stop unseen:
//   standard output: open failure, file data\g01.tx (does not exist)
//   standard error:  calrun: stopped: open failure, file data\g01.tx (does not exist)
// (a line that names the program already, "calsum: stopped: out of memory", is written as it is).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace records {

int run_guarded(std::string_view program, const std::function<void()>& body);

// The one line run_guarded prints for the exception being handled (call it inside a catch).
std::string fault_line(std::string_view program);

// The closing line of standard error for the console line `line` of a program that stops:
// ("calrun", "open failure, file x") -> "calrun: stopped: open failure, file x";
// ("calsum", "calsum: stopped: out of memory") -> the line as it is.
std::string closing_line(std::string_view program, std::string_view line);

// A console line that says why a gauge or well is skipped or refused: written to the console
// (standard output) as one record, and to standard error too when that is another file.
void notice_line(std::string_view line);

}  // namespace records
