// The water-level recursion and the period values, and the files OUT.dat and DM.dat.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "fast_text.h"
#include "model_steps.h"
#include "platform.h"
#include "text_records.h"
#include "wlmod.h"

namespace wlmod {
namespace {

using records::at;

// Finds the row of a Date. Series of increasing Dates (the normal case: day numbers, perhaps with
// gaps) are looked up in a table indexed by Date - Date(1); any other series by search: the first
// row holding the Date at or after a given row, or else anywhere.
class date_index {
 public:
  explicit date_index(const std::vector<std::int32_t>& Date) : Date_(Date) {
    const bool increasing =
        std::adjacent_find(Date.begin(), Date.end(),
                           [](std::int32_t a, std::int32_t b) { return b <= a; }) == Date.end();
    if (!increasing || Date.empty()) return;
    first_ = Date.front();
    // Daily rows without gaps (the driver's series): the row is the Date's distance from the first.
    consecutive_ = static_cast<std::int64_t>(Date.back()) - first_ + 1 ==
                   static_cast<std::int64_t>(Date.size());
    if (consecutive_) return;
    const std::int64_t span = static_cast<std::int64_t>(Date.back()) - Date.front() + 1;
    // Dates far sparser than the rows would make the table large; those series are searched.
    if (span > 8 * static_cast<std::int64_t>(Date.size()) + 1024) return;
    row_of_.assign(static_cast<std::size_t>(span), -1);
    for (std::size_t t = 0; t < Date.size(); ++t)
      at(row_of_, static_cast<std::ptrdiff_t>(at(Date, static_cast<std::ptrdiff_t>(t))) - first_) =
          static_cast<std::int32_t>(t);
  }

  // The row index of `date` (searched for from row `from` on first), or -1 when no row holds it.
  std::ptrdiff_t find(std::int32_t date, std::ptrdiff_t from) const {
    if (consecutive_) {
      const std::int64_t k = static_cast<std::int64_t>(date) - first_;
      return k >= 0 && k < static_cast<std::int64_t>(Date_.size()) ? static_cast<std::ptrdiff_t>(k)
                                                                   : -1;
    }
    if (!row_of_.empty()) {
      const std::int64_t k = static_cast<std::int64_t>(date) - first_;
      if (k < 0 || k >= static_cast<std::int64_t>(row_of_.size())) return -1;
      return at(row_of_, static_cast<std::ptrdiff_t>(k));
    }
    auto it = std::find(Date_.begin() + from, Date_.end(), date);
    if (it == Date_.end()) it = std::find(Date_.begin(), Date_.end(), date);
    return it != Date_.end() ? it - Date_.begin() : -1;
  }

 private:
  const std::vector<std::int32_t>& Date_;
  std::int32_t first_ = 0;
  bool consecutive_ = false;          // every Date one above the row's before
  std::vector<std::int32_t> row_of_;  // empty and not consecutive: search
};

std::string missing_date(std::string_view periods_path, std::size_t p, const char* which,
                         std::int32_t date) {
  return std::string(periods_path) + ": period " + std::to_string(p + 1) + " " + which +
         " on Date " + std::to_string(date) + ", which no row of the series holds";
}

}  // namespace

period_lookup locate_periods(const case_data& c, std::string_view periods_path) {
  period_lookup out;
  const date_index rows_of(c.Date);
  const std::size_t nper = c.per_start.size();
  out.rows.reserve(nper);
  for (std::size_t p = 0; p < nper; ++p) {
    const std::int32_t start = at(c.per_start, static_cast<std::ptrdiff_t>(p));
    const std::int32_t end = at(c.per_end, static_cast<std::ptrdiff_t>(p));
    const std::ptrdiff_t first = rows_of.find(start, 0);
    if (first < 0) {
      out.failure = missing_date(periods_path, p, "starts", start);
      break;
    }
    const std::ptrdiff_t last = rows_of.find(end, first);
    if (last < 0) {
      out.failure = missing_date(periods_path, p, "ends", end);
      break;
    }
    period_rows r;
    r.first = static_cast<std::int32_t>(first);
    r.count = (end < start || last < first) ? 0 : static_cast<std::int32_t>(last - first + 1);
    out.rows.push_back(r);
  }
  return out;
}

std::vector<double> period_terms(std::span<const float> dm_step, std::span<const float> Rec,
                                 float beta) {
  std::vector<double> terms(dm_step.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto k = static_cast<std::ptrdiff_t>(i);
    at(terms, k) = steps::period_term(at(dm_step, k), at(Rec, k), beta);
  }
  return terms;
}

results compute(const case_data& c) {
  results r;
  const std::string input_path = c.case_dir + std::string(kInputFile);
  const std::size_t nrow = c.level.size();
  // Row 1 does not exist in a case without rows.
  if (nrow == 0) {
    r.failure = std::string(records::kBoundsMessage) + ": " + input_path + " holds no rows (nrow " +
                std::to_string(c.nrow) + ")";
    return r;
  }
  r.sim.reserve(nrow);
  // The period terms are formed with the levels, from the DM value each row applies.
  std::vector<double> terms;
  terms.reserve(nrow);
  const double beta = c.beta;
  for (std::ptrdiff_t t = 0; t < static_cast<std::ptrdiff_t>(nrow); ++t) {
    // dm(group(t)): a group of 0 (a Month of 0 before the first other month) or one above ndm
    // has no DM value and ends the rows here.
    const std::int32_t g = at(c.group, t);
    if (g < 1 || static_cast<std::size_t>(g) > c.dm.size()) {
      r.failure = std::string(records::kBoundsMessage) + ": row " + std::to_string(t + 1) + " of " +
                  input_path + " is in month group " + std::to_string(g) + ", but " + c.case_dir +
                  std::string(kControlFile) + " gives " + std::to_string(c.dm.size()) +
                  " DM values";
      return r;
    }
    const float dm = at(c.dm, g - 1);
    // Row 1 starts from the measured level; its Precip, Rec and DM value do not enter it.
    const float sim = t == 0
                          ? at(c.level, 0)
                          : steps::level(beta, at(c.Precip, t), at(r.sim, t - 1), dm, at(c.Rec, t));
    r.sim.push_back(sim);
    terms.push_back(steps::period_term(dm, at(c.Rec, t), beta));
  }

  const period_lookup lookup = locate_periods(c, c.case_dir + std::string(kPeriodsFile));
  r.per_model = period_sums(terms, lookup.rows);
  r.failure = lookup.failure;
  return r;
}

namespace {

// An output file, replaced when it is opened. An old file of exactly the name built is removed
// and the new one made under that name, written directly in large pieces, as the record library
// would make it (its own way costs more calls to the system). So is the file when there is none
// of any letter case in its directory as spelled (inside the estimator the old outputs are
// already deleted): the library's replace would remove nothing and create that name there. Any
// other case (a file of another spelling, a directory, a directory of another spelling) goes
// through the library.
class output_file {
 public:
  explicit output_file(std::string path) : path_(std::move(path)) {
#ifndef _WIN32
    const std::string exact = platform::os_path(path_);
    if (::unlink(exact.c_str()) == 0 || (errno == ENOENT && no_file_of_any_case(exact))) {
      // In place (a model run's output is no result until the estimator has read it whole),
      // never through a link made in the moment since the unlink.
      fd_ = platform::open_for_writing(exact, true);
      if (fd_ < 0) records::stop("open failure, file " + path_ + " (" + std::strerror(errno) + ")");
      return;
    }
#endif
    library_.emplace(records::open_text(path_, records::open_mode::replace_in_place));
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
#ifndef _WIN32
  static bool no_file_of_any_case(const std::string& exact) {
    const std::size_t slash = exact.rfind('/');
    if (slash == std::string::npos) return platform::no_entry_ignoring_case("", exact);
    return platform::no_entry_ignoring_case(slash == 0 ? "/" : exact.substr(0, slash),
                                            std::string_view(exact).substr(slash + 1));
  }
#endif
  ~output_file() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
  }

  void write(std::string_view bytes) {
    if (library_) return records::write_laid_out(*library_, bytes);
#ifndef _WIN32
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) records::stop(platform::write_failure_text(path_, n < 0 ? errno : EIO));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
  }

  void close() {
    if (library_) return records::close_text(*library_);
#ifndef _WIN32
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) records::stop(platform::write_failure_text(path_, errno));
#endif
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::optional<records::text_file> library_;
};

// One-real records laid out in a piece of memory that goes to the file in pieces of 32 kB: the
// file system takes such a piece in far less time than as many bytes in small writes (pieces of
// 25 kB, not a whole number of pages, took half as long again; 64 kB pieces gained nothing). The
// same memory serves one file after the other; taken from the heap after the computation has given
// back its working arrays, it is mostly memory the process has already touched (every page touched
// first costs a fault, about as much as writing four pages to a file).
class real_records {
 public:
  static constexpr std::size_t kRecord = 17;  // a 15-column field, CR, LF

  real_records() : buf_(new char[kPiece + kRecord]) {}
  real_records(const real_records&) = delete;
  real_records& operator=(const real_records&) = delete;

  // The record of `v`, as write_free lays out a lone real.
  void add(float v) {
    char* rec = next();
    if (!fast::free_real_field(v, rec)) {
      const std::string field = records::free_real_field(v);
      std::memcpy(rec, field.data(), 15);
    }
  }
  // A record of the 15 characters of `field`.
  void add_field(const char* field) { std::memcpy(next(), field, 15); }
  // The file that the records go to from now on.
  void to(output_file& f) { f_ = &f; }
  // Hands the records laid out so far to the file.
  void flush() {
    f_->write(std::string_view(buf_.get(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kPiece = 32 * 1024;

  char* next() {
    if (used_ >= kPiece) {
      // A full piece goes out; the start of a record beyond it moves to the front.
      f_->write(std::string_view(buf_.get(), kPiece));
      used_ -= kPiece;
      std::memmove(buf_.get(), buf_.get() + kPiece, used_);
    }
    char* rec = buf_.get() + used_;
    rec[15] = '\r';
    rec[16] = '\n';
    used_ += kRecord;
    return rec;
  }

  output_file* f_ = nullptr;
  std::size_t used_ = 0;
  std::unique_ptr<char[]> buf_;
};

}  // namespace

namespace {

// Writes DM.dat and OUT.dat, both already replaced: DM.dat the DM value of each row in `sim`
// (group g's from row group_starts[g - 1] on), OUT.dat `sim`, then the period values. A failure in
// the rows (`rows_complete` false) leaves the rows before it in both files and no period values; a
// failure in the periods leaves the periods before it.
void write_results(output_file& out, output_file& dm_file, std::span<const float> dm,
                   std::span<const std::int32_t> group_starts, std::span<const float> sim,
                   bool rows_complete, std::span<const float> per_model,
                   const std::string& failure) {
  const auto rows = static_cast<std::ptrdiff_t>(sim.size());
  // DM.dat repeats the ndm values; each one's field is laid out once.
  real_records records_of_file;
  {
    std::vector<char> dm_fields(dm.size() * 15);
    for (std::size_t m = 0; m < dm.size(); ++m) {
      const std::string field = records::free_real_field(dm[m]);
      std::memcpy(dm_fields.data() + 15 * m, field.data(), 15);
    }
    records_of_file.to(dm_file);
    const auto groups = static_cast<std::ptrdiff_t>(group_starts.size());
    for (std::ptrdiff_t g = 0; g < groups; ++g) {
      const char* field = dm_fields.data() + 15 * g;
      const std::ptrdiff_t end = g + 1 < groups ? at(group_starts, g + 1) : rows;
      for (std::ptrdiff_t t = at(group_starts, g); t < end; ++t) records_of_file.add_field(field);
    }
    records_of_file.flush();
  }
  real_records& out_records = records_of_file;
  out_records.to(out);
  for (const float v : sim) out_records.add(v);
  if (!rows_complete || sim.empty()) {
    out_records.flush();
    records::stop(failure);
  }
  dm_file.close();

  for (const float v : per_model) out_records.add(v);
  out_records.flush();
  // A period naming a Date no row holds stops the run after the periods before it are written.
  if (!failure.empty()) records::stop(failure);
  out.close();
}

}  // namespace

void compute_and_write(const case_data& c) {
  // Both outputs are replaced before the first result is computed.
  output_file out(c.case_dir + std::string(kOutFile));
  output_file dm_file(c.case_dir + std::string(kDmFile));
  const results r = compute(c);
  // The groups of the rows computed are runs numbered from 1.
  std::vector<std::int32_t> group_starts;
  for (std::ptrdiff_t t = 0; t < static_cast<std::ptrdiff_t>(r.sim.size()); ++t)
    if (static_cast<std::size_t>(at(c.group, t)) > group_starts.size())
      group_starts.push_back(static_cast<std::int32_t>(t));
  write_results(out, dm_file, c.dm, group_starts, r.sim, r.sim.size() == c.level.size(),
                r.per_model, r.failure);
}

bool run_in_one_pass() {
  one_pass q;
  if (!read_in_one_pass(q)) return false;
  output_file out(q.head.case_dir + std::string(kOutFile));
  output_file dm_file(q.head.case_dir + std::string(kDmFile));
  const std::vector<float> per_model = period_sums(q.terms, q.periods);
  // The terms and periods are done with; the memory they give back, already touched, then holds
  // the records laid out for the files (fresh memory costs a fault a page).
  q.terms = std::vector<double>();
  q.periods = std::vector<period_rows>();
  write_results(out, dm_file, q.head.dm, q.group_starts, q.sim, true, per_model, "");
  return true;
}

void run() {
  if (!run_in_one_pass()) compute_and_write(read_inputs());
}

}  // namespace wlmod
