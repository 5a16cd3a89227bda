#include "run_guarded.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "platform.h"
#include "text_records.h"

namespace records {

namespace {

// `line` and a line end on standard error, after what standard output holds so far.
void error_line(std::string_view line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

std::string fault_line(std::string_view program) {
  const std::string name(program);
  try {
    throw;
  } catch (const stop_error& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return name + ": stopped: out of memory";
  } catch (const std::exception& e) {
    return name + ": stopped: " + e.what();
  } catch (...) {
    return name + ": stopped by an unknown fault";
  }
}

std::string closing_line(std::string_view program, std::string_view line) {
  const std::string named = std::string(program) + ": ";
  if (line.rfind(named, 0) == 0) return std::string(line);
  return named + "stopped: " + std::string(line);
}

void notice_line(std::string_view line) {
  write_fixed(console(), "(A)", {line});
  if (!platform::output_is_error_output()) error_line(line);
}

int run_guarded(std::string_view program, const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (...) {
    const std::string line = fault_line(program);
    try {
      write_fixed(console(), "(A)", {std::string_view(line)});
    } catch (...) {
      // The console itself failed: the exit status still says the run stopped.
    }
    if (!platform::output_is_error_output()) error_line(closing_line(program, line));
  }
  return 1;
}

}  // namespace records
