// Quick paths for the model's bulk records: the rows of input.dat and periods.dat, and the real
// fields of OUT.dat. The estimator starts the model for every trial run, so these records are
// most of a run's work besides its start-up.
//
// Each quick path handles only the plain form in which the driver writes the files and gives up
// (returns false) on anything else, leaving the work to the record library; where it does not
// give up, its result is exactly the library's. The rules themselves are the record library's
// (common/text_records.h: read_free and free_real_field): this is a copy of part of them, for
// speed, and a change there must be made here too. tests/wlmod/fast_text_test.cpp holds every
// quick path equal to the library's function; the model's golden cases (wlmod_test.cpp) hold
// the files it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wlmod::fast {

// The 15-column free-format field of `v`, as records::free_real_field(v) gives it, for values
// whose field has the fixed form (magnitude from 0.1 up to below 10^7 after rounding to 7
// significant digits) and that do not lie exactly halfway between two such decimals. Writes 15
// characters to `field` and returns true; returns false for any other value.
//   45.23f -> "   45.23000    "   -1.5f -> "  -1.500000    "   1234567.0f -> "   1234567.    "
//   0.05f, 1.0e7f, 0.0f, NaN -> false
bool free_real_field(float v, char* field);

// The records of a file read whole, one after another.
class records_of {
 public:
  explicit records_of(std::string_view bytes) : rest_(bytes) {}
  // The next record without its line end; false after the last one.
  bool next(std::string_view& record);
  // The next record when it holds `length` characters and ends in CR LF, found without searching
  // for its end and not taken: the caller takes it by skip_fixed(length) once it has seen that
  // the record holds no line feed of its own. False otherwise.
  bool peek_fixed(std::size_t length, std::string_view& record) const;
  void skip_fixed(std::size_t length) { rest_.remove_prefix(length + 2); }

 private:
  std::string_view rest_;
};

// A plain record holds its values as plain numbers separated by blanks or tabs: an optional '-',
// then digits, and for a real an optional decimal point and digits and an optional exponent E or
// e with an optional sign (no commas, slashes, quotes, repeat counts, '+' or D exponents). Values
// after the ones read are ignored, as read_free ignores them. Each reader returns false, and
// leaves the targets in an unspecified state, when the record is not plain or a value does not
// convert; a record it accepts gives exactly the values of read_free.
bool read_row(std::string_view record, std::int32_t& Date, std::int32_t& Month, float& Precip,
              float& Rec, float& level);
bool read_pair(std::string_view record, std::int32_t& a, std::int32_t& b);
// The same for records in the columns the driver writes (two 12-column integers, then three
// 15-column reals in its two forms for a row; see fast_text.cpp), false for anything else. A
// record they accept has had every character checked: it holds no line feed.
bool read_row_in_columns(std::string_view record, std::int32_t& Date, std::int32_t& Month,
                         float& Precip, float& Rec, float& level);
bool read_pair_in_columns(std::string_view record, std::int32_t& a, std::int32_t& b);
// The first value of `record` as a plain integer, when the record also holds a second value that
// a text target takes from this record (so that a read_free of an integer and a text uses this
// record alone). With `need_second` false, only the integer is read.
bool read_count(std::string_view record, std::int32_t& n, bool need_second);

// The bytes of the file that `built` (a path with backslashes) names, mapped into memory where
// the system allows (the file's pages are then shared with the system's file cache instead of
// being copied into fresh memory). An unreadable file gives ok() false.
class file_bytes {
 public:
  explicit file_bytes(std::string_view built);
  ~file_bytes();
  file_bytes(const file_bytes&) = delete;
  file_bytes& operator=(const file_bytes&) = delete;
  bool ok() const { return ok_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
  bool mapped_ = false;
  std::string copy_;
};

}  // namespace wlmod::fast
