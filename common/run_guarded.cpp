#include "run_guarded.h"

#include <exception>
#include <string>
#include <string_view>

#include "text_records.h"

namespace records {

namespace {
void console_line(std::string_view text) { write_fixed(console(), "(A)", {text}); }
}  // namespace

int run_guarded(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const stop_error& e) {
    console_line(e.what());
  } catch (const std::exception& e) {
    console_line(std::string("Program stopped: ") + e.what());
  }
  return 1;
}

}  // namespace records
