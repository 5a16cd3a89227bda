// The model's derivatives: the Jacobian of out.dat's values with respect to the DM values and
// beta, in closed form from the same 32-bit inputs the model reads, written to deriv.dat.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "text_records.h"
#include "wlmod.h"

namespace wlmod {

namespace {

using records::at;

// Appends `v` in its shortest decimal text that reads back as exactly `v` ("0", "-31", "0.25").
// Most derivatives are whole row counts, written as integers (the same text, found faster).
void append_number(std::string& out, double v) {
  char buf[32];
  const bool small = std::fabs(v) < 1e15;
  const long long whole = small ? static_cast<long long>(v) : 0;
  const auto r = small && static_cast<double>(whole) == v
                     ? std::to_chars(buf, buf + sizeof buf, whole)
                     : std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Appends `u` as 4 bytes, least significant first.
void append_u32(std::string& out, std::uint32_t u) {
  for (int b = 0; b < 4; ++b) out += static_cast<char>((u >> (8 * b)) & 0xff);
}

// Appends the row `d` in the binary form: the derivatives whose bits differ from `before`'s (the
// row before), counted, each with its parameter number; `before` becomes `d`. A zero goes as +0,
// as the text form's "0" reads back, so that both forms give the estimator the same bits.
void append_changes(std::string& out, std::span<const double> d,
                    std::vector<std::uint64_t>& before) {
  static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);
  const std::size_t count_at = out.size();
  append_u32(out, 0);
  std::uint32_t count = 0;
  for (std::size_t j = 0; j < d.size(); ++j) {
    const auto u = std::bit_cast<std::uint64_t>(d[j] == 0.0 ? 0.0 : d[j]);
    if (u == before[j]) continue;
    before[j] = u;
    ++count;
    append_u32(out, static_cast<std::uint32_t>(j));
    for (int b = 0; b < 8; ++b) out += static_cast<char>((u >> (8 * b)) & 0xff);
  }
  for (int b = 0; b < 4; ++b)
    out[count_at + static_cast<std::size_t>(b)] = static_cast<char>((count >> (8 * b)) & 0xff);
}

// The rows of a derivatives file go out in pieces of about this size.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

std::string derivatives_failure(const case_data& c) {
  const std::string input_path = c.case_dir + std::string(kInputFile);
  if (c.level.empty())
    return std::string(records::kBoundsMessage) + ": " + input_path + " holds no rows (nrow " +
           std::to_string(c.nrow) + ")";
  for (std::size_t t = 0; t < c.group.size(); ++t) {
    const std::int32_t g = c.group[t];
    if (g < 1 || static_cast<std::size_t>(g) > c.dm.size())
      return std::string(records::kBoundsMessage) + ": row " + std::to_string(t + 1) + " of " +
             input_path + " is in month group " + std::to_string(g) + ", but " + c.case_dir +
             std::string(kControlFile) + " gives " + std::to_string(c.dm.size()) + " DM values";
  }
  return {};
}

void for_each_derivative_row(const case_data& c, const std::vector<period_rows>& periods,
                             const std::function<void(std::span<const double>)>& row) {
  const std::size_t ndm = c.dm.size();
  const std::size_t nrow = c.level.size();
  std::vector<double> d(ndm + 1, 0.0);
  // Levels: sim(t) = level(1) + sum over rows 2..t of (beta Precip(s) - dm(group(s)) - Rec(s)),
  // so d sim(t)/d dm(g) is minus the rows 2..t of group g and d sim(t)/d beta the sum of their
  // Precip. Row 1 is the measured level and depends on nothing.
  double precip_sum = 0.0;
  for (std::size_t t = 0; t < nrow; ++t) {
    if (t > 0) {
      const auto g = static_cast<std::size_t>(at(c.group, static_cast<std::ptrdiff_t>(t)));
      d[g - 1] -= 1.0;
      precip_sum += static_cast<double>(at(c.Precip, static_cast<std::ptrdiff_t>(t)));
      d[ndm] = precip_sum;
    }
    row(d);
  }
  // Periods: per_model(p) = sum over its rows of (dm(group(i)) + Rec(i)) / beta, so
  // d/d dm(g) is the period's rows of group g over beta and d/d beta minus the sum over beta^2.
  const double beta = c.beta;
  for (const period_rows& p : periods) {
    std::fill(d.begin(), d.end(), 0.0);
    double sum = 0.0;
    for (std::int32_t k = 0; k < p.count; ++k) {
      const auto i = static_cast<std::ptrdiff_t>(p.first + k);
      const auto g = static_cast<std::size_t>(at(c.group, i));
      d[g - 1] += 1.0;
      sum += static_cast<double>(at(c.dm, static_cast<std::ptrdiff_t>(g - 1))) +
             static_cast<double>(at(c.Rec, i));
    }
    for (std::size_t g = 0; g < ndm; ++g) d[g] /= beta;
    d[ndm] = -sum / (beta * beta);
    row(d);
  }
}

void write_derivatives(const case_data& c, derivatives_form form) {
  if (const std::string failure = derivatives_failure(c); !failure.empty()) records::stop(failure);
  const period_lookup lookup = locate_periods(c, c.case_dir + std::string(kPeriodsFile));
  if (!lookup.failure.empty()) records::stop(lookup.failure);
  records::text_file f =
      records::open_text(c.case_dir + std::string(kDerivativesFile), records::open_mode::replace);
  const std::size_t npar = c.dm.size() + 1;
  const std::size_t nobs = c.level.size() + lookup.rows.size();
  const bool binary = form == derivatives_form::binary;
  std::string out = std::to_string(npar) + " " + std::to_string(nobs);
  if (binary) {
    out += ' ';
    out += kBinaryDerivatives;
  }
  out += "\r\n";
  out.reserve(kPiece + 64 * npar);
  std::vector<std::uint64_t> before(npar, std::bit_cast<std::uint64_t>(0.0));
  for_each_derivative_row(c, lookup.rows, [&](std::span<const double> d) {
    if (binary) {
      append_changes(out, d, before);
    } else {
      for (std::size_t j = 0; j < d.size(); ++j) {
        if (j > 0) out += ' ';
        append_number(out, d[j]);
      }
      out += "\r\n";
    }
    if (out.size() >= kPiece) {
      records::write_laid_out(f, out);
      out.clear();
    }
  });
  records::write_laid_out(f, out);
  records::close_text(f);
}

derivatives_form derivatives_form_asked() {
  const char* v = std::getenv(kDerivativesFormVariable);
  return v && std::string_view(v) == kBinaryDerivatives ? derivatives_form::binary
                                                        : derivatives_form::text;
}

void run_derivatives() { write_derivatives(read_inputs(), derivatives_form_asked()); }

}  // namespace wlmod
