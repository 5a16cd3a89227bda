// Calibrations of noisy generated wells through the driver, pest and wlmod reach the
// least-squares optimum of their weighted objective. The optimum is found here independently:
// the model's recursion in double precision, minimised by Eigen's Levenberg-Marquardt solver
// from several starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>
#include <vector>

#include "control_file.h"
#include "platform.h"
#include "study_generator.h"
#include "test_support.h"
#include "wlmod.h"

namespace {

namespace fs = std::filesystem;

// One case as the model computes it, with the measured values and weights of case.pst.
struct case_problem {
  wlmod::case_data c;
  std::vector<wlmod::period_rows> periods;
  // Both run in control file order: one entry per data row first, then one per period. The
  // residuals index them that way, so their length must be the row count plus the period count.
  std::vector<double> measured, weight;
};

// Weighted residuals w (o - y) of the model evaluated in double precision: the parameters are
// the DM values and then beta.
struct residuals {
  typedef double Scalar;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  typedef Eigen::VectorXd InputType;
  typedef Eigen::VectorXd ValueType;
  typedef Eigen::MatrixXd JacobianType;
  typedef Eigen::ColPivHouseholderQR<JacobianType> QRSolver;

  // Not owned: the case must outlive this functor and the copy that NumericalDiff makes of it.
  const case_problem* p;
  int inputs() const { return static_cast<int>(p->c.dm.size()) + 1; }
  int values() const { return static_cast<int>(p->measured.size()); }

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
    const wlmod::case_data& c = p->c;
    const std::size_t nrow = c.level.size();
    const double beta = x(x.size() - 1);
    std::vector<double> sim(nrow), dm_step(nrow);
    for (std::size_t t = 0; t < nrow; ++t) {
      // Groups count from 1, so group 1 takes x(0); beta sits behind the last DM value.
      const double dm = x(c.group[t] - 1);
      dm_step[t] = dm;
      // Each level builds on the simulated one before it, not on a measured one. With beta 0.2,
      // Precip 10, previous level 5, dm 0.01 and Rec 0.1 it is 2 + 5 - 0.01 - 0.1 = 6.89. Row 0
      // depends on no parameter.
      sim[t] = t == 0 ? c.level[0] : beta * c.Precip[t] + sim[t - 1] - dm - c.Rec[t];
    }
    f.resize(values());
    for (std::size_t t = 0; t < nrow; ++t)
      f(static_cast<Eigen::Index>(t)) = p->weight[t] * (p->measured[t] - sim[t]);
    for (std::size_t q = 0; q < p->periods.size(); ++q) {
      double sum = 0.0;
      for (int k = 0; k < p->periods[q].count; ++k) {
        const auto i = static_cast<std::size_t>(p->periods[q].first + k);
        // Dividing by beta makes the problem nonlinear. Two rows with dm 0.01, Rec 0.03 and 0.05,
        // and beta 0.2 give 0.2 + 0.3 = 0.5.
        sum += (dm_step[i] + c.Rec[i]) / beta;
      }
      const std::size_t i = nrow + q;
      f(static_cast<Eigen::Index>(i)) = p->weight[i] * (p->measured[i] - sum);
    }
    // A negative value would make the solver stop.
    return 0;
  }
};

double phi_at(const case_problem& p, const Eigen::VectorXd& x) {
  residuals r{&p};
  Eigen::VectorXd f;
  r(x, f);
  // The weights are already inside the residuals, so they enter squared: weight 2 and difference
  // 0.5 add 1.
  return f.squaredNorm();
}

// The lowest phi Levenberg-Marquardt reaches from the starts.
double optimum(const case_problem& p, const std::vector<Eigen::VectorXd>& starts) {
  double best = INFINITY;
  // Each start is copied because minimize overwrites x with its solution.
  for (Eigen::VectorXd x : starts) {
    residuals r{&p};
    Eigen::NumericalDiff<residuals, Eigen::Central> diff(r);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<residuals, Eigen::Central>> lm(diff);
    lm.setMaxfev(20000);
    lm.setXtol(1e-14);
    lm.setFtol(1e-14);
    lm.minimize(x);
    // The solver's status is not consulted; a start counts by the phi it reached. A NaN phi
    // compares false and leaves best unchanged.
    best = std::min(best, phi_at(p, x));
  }
  return best;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The total phi of the run record's objective function block (columns 62 to 73).
double rec_phi(const std::string& rec) {
  const auto k = rec.find("Objective function ----->");
  const auto line = rec.find("Sum of squared", k);
  const auto start = rec.rfind('\n', line) + 1;
  // Offset 61 from the line start is column 62. Text that is no number gives 0.
  return std::atof(rec.substr(start + 61, 12).c_str());
}

// Parameter values of case.par in file order.
std::vector<double> par_values(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  std::vector<double> v;
  std::string name;
  double value = 0;
  while (in >> name >> value) {
    v.push_back(value);
    // Drops what follows the value on the line, so the next read begins at a name.
    std::getline(in, line);
  }
  return v;
}

TEST(Optimum, NoisyWellsReachTheLeastSquaresOptimum) {
  study_gen::options o;
  o.seed = 5;
  o.gauges = 2;
  o.wells = 1;
  o.days = 120;
  o.noise = {0.005};
  o.period_weight = {0.0, 0.001};
  const study_gen::study study = study_gen::generate(o);
  const fs::path work = wlcal_test::scratch_dir("estimator/optimum");
  study_gen::write(study, work.string());
  const std::string bin = WLCAL_BINARY_DIR;
  // The built programs come first in PATH, ahead of installed ones of the same name.
  const std::string cmd = "PATH='" + bin + "/estimator:" + bin + "/wlmod':\"$PATH\" '" + bin +
                          "/calrun/calrun' study.nam > calrun.log 2>&1";
  ASSERT_EQ(platform::run_shell(cmd, work.string()), 0) << slurp(work / "calrun.log");

  // read_inputs takes no path, and the control file path below is relative, so both need this
  // working directory.
  ASSERT_EQ(::chdir(work.c_str()), 0);
  for (const study_gen::well_truth& wt : study.truth) {
    SCOPED_TRACE(wt.gauge + "/" + wt.well);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // read_inputs runs.
    std::ofstream(work / "currentw.lst", std::ios::binary) << wt.gauge << "\r\n"
                                                           << wt.well << "\r\n";
    case_problem p;
    p.c = wlmod::read_inputs();
    const wlmod::period_lookup lookup =
        wlmod::locate_periods(p.c, p.c.case_dir + std::string(wlmod::kPeriodsFile));
    ASSERT_EQ(lookup.failure, "");
    p.periods = lookup.rows;
    const pest::problem cf = pest::read_control_file(wt.gauge + "/" + wt.well + "/case.pst");
    for (const pest::observation& ob : cf.observations) {
      p.measured.push_back(ob.value);
      p.weight.push_back(ob.weight);
    }
    const auto n = static_cast<Eigen::Index>(wt.dm.size() + 1);
    Eigen::VectorXd truth(n), driver_start(n), off(n);
    for (Eigen::Index m = 0; m + 1 < n; ++m) {
      truth(m) = wt.dm[static_cast<std::size_t>(m)];
      driver_start(m) = 0.01;
      off(m) = 2.0 * truth(m);
    }
    truth(n - 1) = wt.beta;
    driver_start(n - 1) = wt.beta * 3;
    off(n - 1) = wt.beta * 0.5;
    // For a true DM of 0.02 and beta of 0.2 the starts are (0.02, 0.2), (0.01, 0.6) and (0.04,
    // 0.1).
    const double best = optimum(p, {truth, driver_start, off});

    const fs::path dir = work / wt.gauge / wt.well;
    const std::vector<double> est = par_values(dir / "case.par");
    ASSERT_EQ(static_cast<Eigen::Index>(est.size()), n);
    const double pest_phi = rec_phi(slurp(dir / "case.rec"));
    // Recomputes phi from the estimated values, which must come as DM values and then beta; this
    // tests the parameters apart from the phi that the record reports.
    const double phi_of_estimate = phi_at(p, Eigen::Map<const Eigen::VectorXd>(est.data(), n));
    // One-sided, since best is only the lowest phi found: an optimum of 0.5 allows up to 0.5005.
    EXPECT_LE(pest_phi, best * 1.001) << "optimum " << best;
    EXPECT_LE(phi_of_estimate, best * 1.001) << "optimum " << best;
    // A phi that could not be parsed reads as 0 and would pass the upper bound.
    EXPECT_GT(pest_phi, 0.0);
  }
}

}  // namespace
