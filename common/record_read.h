// Internal to the record library: the free-format and fixed-width readers, over any source of
// records (a file held in memory, the console, or one text field).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "text_records.h"

namespace records::detail {

class record_source {
 public:
  virtual ~record_source() = default;
  // The next record without its line end; false when there is none.
  virtual bool next_record(std::string_view& rec) = 0;
  // "file G01\W01\para.dat", or "console input".
  virtual std::string where() const = 0;
  // Number of the record last returned (1 for the first), 0 when records are not numbered.
  virtual long record_number() const = 0;

  // Stops with "end-of-file during read" and the place.
  [[noreturn]] void fail_end_of_file() const;
  // Stops with `kind`, the place, the record number when known, and `detail`.
  [[noreturn]] void fail(std::string_view kind, const std::string& detail) const;
};

void read_free_from(record_source& src, std::span<const target> targets);
void read_free_nulls_from(record_source& src, std::span<const target> targets,
                          std::span<long> null_at, bool last_field_empty);
void read_fixed_from(record_source& src, const layout& fmt, std::span<const target> targets);

// Number syntax shared by the readers. `s` holds no blanks.
bool parse_int(std::string_view s, std::int32_t& out);
// Optional sign, digits with an optional point, optional exponent (E or D, either case). When
// `implied_decimals` >= 0 and the value has neither point nor exponent, its last digits are the
// decimals.
bool parse_real(std::string_view s, int implied_decimals, float& out);

}  // namespace records::detail
