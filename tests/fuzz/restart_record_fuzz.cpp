// libFuzzer target for the estimator's restart record: the input is the whole record file. It is
// read as `pest CASE /r` reads it, and a record that reads is checked against a small problem of
// its dimensions' kind. The reader's one-line error is the expected stop; any other exception, a
// crash, a hang or a sanitizer report (a vector sized from a count the file does not hold, a
// matrix read past the file's end) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "restart_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const pest::restart_record r = pest::decode_restart_record(
        std::string_view(reinterpret_cast<const char*>(data), size), "case.restart");
    (void)pest::mismatch(r.fingerprint, pest::fingerprint_of(pest::problem{}));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
