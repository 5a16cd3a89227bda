// The control file (CASE.pst) as the estimator holds it after loading.
//
// read_control_file() reads the whole file, checks everything that can be checked without the
// template and instruction files, and returns this plain struct; the first fault found throws
// load_error naming the control file, the line and what was expected, e.g.
//
//   pest: error: G01/W01/case.pst, line 4: NPAR is 13 but the parameter data section holds 12
//       parameter lines                                                        (one line)
//
// Parse rules (summary): items are separated by blanks or tabs; an item starting with ' or "
// runs to the matching mark; blank lines, lines starting with "++" and comments (# at the start
// or after a blank/tab outside quotes) are ignored; section headers "* name" are compared
// without regard to case and repeated blanks; names and keywords are compared without regard to
// case and kept as spelled; reals take E, e, D or d exponents ("2.0d-3"); integers are digits only.
//
// Everything is in control-file order. Indices (group, parent, ...) are 0-based into the
// vectors of this struct. `line` members hold the 1-based line in the control file, for messages.
#pragma once

#include <string>
#include <vector>

namespace estimator {

enum class transform { none, log, fixed, tied };
enum class change_limit { relative, factor };
enum class increment_type { relative, absolute, rel_to_max };
// FORCEN: forward always, central always, forward until the switch rule fires.
enum class derivative_mode { always_2, always_3, switch_ };
// DERMTHD: how a central derivative is formed from three points.
enum class central_method { parabolic, outside_pts, best_fit };

// The eight lines of "* control data". Defaults are those of absent optional items.
struct control_data {
  // line 1
  bool restart = false;  // RSTFLE "restart": the restart record is kept (restart_file.h)
  // line 2
  int npar = 0, nobs = 0, npargp = 0, nprior = 0, nobsgp = 0;
  // line 3
  int ntplfle = 0, ninsfle = 0;
  bool precis_double = false;  // PRECIS: false "single" (8 digit cap), true "double" (15)
  bool dpoint = true;          // DPOINT: true "point", false "nopoint"
  int numcom = 1;
  int jacfile = 0;  // JACFILE: 1 when the model supplies derivatives (DERCOM 0 parameters)
  // line 4
  double rlambda1 = 0, rlamfac = 0, phiratsuf = 0, phiredlam = 0;
  int numlam = 0;
  int jacupdate = 0;  // as given; the estimator treats it as 0
  bool lamforgive = false, derforgive = false;
  // line 5
  double relparmax = 0, facparmax = 0, facorig = 0;
  int iboundstick = 0;
  int upvecbend = 0;  // as given; treated as 0
  // line 6
  double phiredswh = 0;
  int noptswitch = 1;
  // line 7
  int noptmax = 0;  // -2 is stored as given; the method treats it as -1
  double phiredstp = 0;
  int nphistp = 0, nphinored = 0;
  double relparstp = 0;
  int nrelpar = 0;
  double phistopthresh = 0;  // <= 0: not used
  int lastrun = 1;
  // line 8
  int icov = 0, icor = 0, ieig = 0;
};

struct parameter_group {
  std::string name;  // as spelled
  increment_type inctyp = increment_type::relative;
  double derinc = 0, derinclb = 0;
  derivative_mode forcen = derivative_mode::always_2;
  double derincmul = 0;
  central_method dermthd = central_method::parabolic;
  int line = 0;
};

struct parameter {
  std::string name;  // as spelled
  transform trans = transform::none;
  change_limit chglim = change_limit::relative;
  double parval1 = 0, parlbnd = 0, parubnd = 0;
  int group = 0;  // index into parameter_groups
  double scale = 1, offset = 0;
  int dercom = 1;     // 1-based model command for this parameter's Jacobian runs; 0 (with
                      // JACFILE 1): its derivatives come from the model's derivatives file
  int parent = -1;    // tied parameters: index of the parent parameter, else -1
  int line = 0;       // line of the parameter line
  int tied_line = 0;  // tied parameters: line of the "PARNME PARTIED" line
  bool adjustable() const { return trans == transform::none || trans == transform::log; }
  // The value the model sees for native value b: b * SCALE + OFFSET.
  double model_value(double b) const { return b * scale + offset; }
  // The native value of a model value v: (v - OFFSET) / SCALE.
  double native_value(double v) const { return (v - offset) / scale; }
};

struct observation_group {
  std::string name;
  int line = 0;
};

struct observation {
  std::string name;
  double value = 0;   // OBSVAL, the measured value
  double weight = 0;  // >= 0
  int group = 0;      // index into observation_groups
  int line = 0;
};

// One line of "* model input/output" (or of "* model input" / "* model output").
struct file_pair {
  std::string control_file;  // template or instruction file, as given ("G01\\W01\\para.tpl")
  std::string model_file;    // model input or model output file, as given
  int line = 0;
};

struct control_file {
  std::string path;  // the control file as given to read_control_file
  control_data control;
  std::vector<parameter_group> parameter_groups;
  std::vector<parameter> parameters;
  std::vector<observation_group> observation_groups;
  std::vector<observation> observations;
  std::vector<std::string> commands;  // NUMCOM whole command lines, blanks trimmed at both ends
  // JACFILE 1: "* derivatives command line", the command (whole line) and the derivatives file
  // it makes the model write (as given, "G01\\W01\\deriv.dat"); empty otherwise.
  std::string derivatives_command;
  std::string derivatives_file;
  int derivatives_line = 0;
  std::vector<file_pair> templates;     // template file -> model input file
  std::vector<file_pair> instructions;  // instruction file -> model output file
  // Settings accepted but not acted on, one sentence each, for the run record
  // (e.g. "JACUPDATE 5 is treated as 0: no Broyden updates are made").
  std::vector<std::string> notes;

  // Index of a name compared without regard to case, -1 when absent.
  int find_parameter(const std::string& name) const;
  int find_observation(const std::string& name) const;
  int find_parameter_group(const std::string& name) const;
  int find_observation_group(const std::string& name) const;
  int adjustable_count() const;
};

// Reads and checks the control file at `path` (backslashes become '/', a missing exact name is
// matched without regard to case). Throws load_error.
control_file read_control_file(const std::string& path);

}  // namespace estimator
