// The common end of a program's main: a fault that stops the program becomes one console line
// and a non-zero exit status.
//
//   int main(int argc, char** argv) {
//     if (usage::answered(argc, argv, "calsum")) return 0;
//     return records::run_guarded([&] { calsum::run(argc > 1 ? argv[1] : ""); });
//   }
//
// A records::stop_error prints its message as it is; any other std::exception prints
// "Program stopped: " and its message. Either way the status is 1; a body that returns gives 0.
#pragma once

#include <functional>

namespace records {

int run_guarded(const std::function<void()>& body);

}  // namespace records
