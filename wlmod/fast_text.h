// Quick paths for the model's records: the names of currentw.lst, the counts of case.pst, the
// values of para.dat, the rows of input.dat and periods.dat, and the real fields of OUT.dat and
// DM.dat. The estimator starts the model for every trial run, so these records are most of a
// run's work besides its start-up and the period sums.
//
// Each quick path handles only the plain form in which the driver writes the files and gives up
// (returns false) on anything else, leaving the work to the record library; where it does not
// give up, its result is exactly the library's. The rules themselves are the record library's
// (common/text_records.h: read_free and free_real_field): this is a copy of part of them, for
// speed, and a change there must be made here too. tests/wlmod/fast_text_test.cpp holds every
// quick path equal to the library's function (and wlmod_test.cpp a whole case read either way);
// the model's golden cases (wlmod_test.cpp) hold the files it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wlmod::fast {

// The 15-column free-format field of `v`, as records::free_real_field(v) gives it: the fixed
// form for magnitudes from 0.1 up to below 10^7, the exponent form with eight significant digits
// from 10^-19 up to below 0.0999999 and from 10^7 up to 10^25, and zero. Writes 15 characters to
// `field` and returns true; returns false for values exactly halfway between two decimals of
// the field (the library's rule decides those), for other magnitudes and for NaN and infinity.
//   45.23f -> "   45.23000    "   -1.5f -> "  -1.500000    "   1234567.0f -> "   1234567.    "
//   0.05f -> "  5.0000001E-02"   -1.0e7f -> " -1.0000000E+07"   -0.0f -> "  0.0000000E+00"
//   0.09999995f, 1.0e-30f, NaN -> false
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
// The same, after a row in the driver's columns whose record starts at `before` and gave the
// Date and Month that `Date` and `Month` hold on entry: a Month field of the same 12 characters
// as the row before's is its Month, and a Date field that differs from the row before's only in
// its last character, one digit higher, is its Date plus one (for a Date from 0 up to below the
// largest integer); neither field is then read again (a daily series repeats its Month for every
// row of a month and mostly differs from the row before in the Date's last digit).
bool read_row_in_columns(std::string_view record, const char* before, std::int32_t& Date,
                         std::int32_t& Month, float& Precip, float& Rec, float& level);
bool read_pair_in_columns(std::string_view record, std::int32_t& a, std::int32_t& b);
// The first value of `record` as a plain integer, when the record also holds a second value that
// a text target takes from this record (so that a read_free of an integer and a text uses this
// record alone). With `need_second` false, only the integer is read.
bool read_count(std::string_view record, std::int32_t& n, bool need_second);

// The first two values of a file read whole, as read_free reads them into two text targets of
// `length` characters (blank-padded), when both are plain words: runs of characters other than
// blanks, tabs, commas, slashes, quotes and asterisks, of at most `length` characters, separated
// by blanks, tabs or line ends. False otherwise.
//   " G01\r\n W01\r\n" -> "G01", "W01" (each padded to `length`)   "G01,W01" -> false
bool read_two_words(std::string_view bytes, std::size_t length, std::string& first,
                    std::string& second);

// The first value of record `skip` + 1 (the records before it are passed over, whatever they
// hold) as a plain integer, when that record also holds `more` plain words after it, so that a
// read_free of the integer and `more` text targets takes this record alone. False otherwise.
//   skip 3, more 4: "pcf\r\n*\r\n*\r\n  121  7156  121  0  2\r\n" -> 121
bool read_count_after(std::string_view bytes, int skip, int more, std::int32_t& n);

// The first value of each of the next `n` records as a plain real, as n reads by read_free of one
// real each give them (the rest of each record is not read). False, with `out` unspecified, when
// a record is missing or its first value is not plain.
bool read_first_reals(records_of& recs, std::int32_t n, float* out);

// The bytes of the file that `built` (a path with backslashes) names. A large file is mapped into
// memory where the system allows (its pages are then shared with the system's file cache instead
// of being copied into fresh memory); a small one, or the first `head` bytes of any, are read.
// With `exact`, only a file of exactly the spelling built is opened (no search for another letter
// case). An unreadable file, or one that is not a regular file, gives ok() false.
class file_bytes {
 public:
  explicit file_bytes(std::string_view built, bool exact = false,
                      std::size_t head = static_cast<std::size_t>(-1));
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
