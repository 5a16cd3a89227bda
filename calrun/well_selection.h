// Wells named on the command line: "calrun study.nam G01/W01 G02/W03" calibrates just those
// wells, whatever their RUN-CTR, and "calrun --case G01/W01" reruns the estimator on a case as
// it stands. A well is named by its gauge and its own name, joined by a slash or a backslash
// (users type either); neither name can hold one, so the split is unambiguous:
//   "G01/W01" -> {G01, W01};  "G01\W01" -> {G01, W01};  "W01", "G01/", "/W01", "G01/W01/x" ->
//   nothing (not a well's name).
//
// A named well is matched with the study's wells exactly (letter case included), by the trimmed
// gauge name and the well's name as the driver uses it (the well data file's, replaced by the
// run-control file's where one exists). A name that matches no well is one line, naming the
// name file too:
//   "G01/W09 is no well of study.nam: gauge G01 has no well W09 (its wells: W01, W02, W03)"
//   "G09/W01 is no well of study.nam: it has no gauge G09 (its gauges: G01, G02)"
// A well listed twice in its gauge is named by one name: both are calibrated, as the driver
// calibrates both when they are selected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calrun {

struct named_well {
  std::string gauge;
  std::string well;
  std::string typed;  // as given, for messages
};

// The gauge and well of "GAUGE/WELL" or "GAUGE\WELL"; nothing for any other text.
std::optional<named_well> parse_named_well(std::string_view typed);

// The line for an argument that names no well:
//   "W01 is not a well's name: name a well by its gauge and its name, GAUGE/WELL (G01/W01)"
std::string not_a_well_name(std::string_view typed);

// A gauge of the study with the names of its wells, as the driver uses them.
struct study_gauge {
  std::string name;  // trimmed
  std::vector<std::string> wells;
  // Why the gauge's wells cannot be known or run (a refused well data file, a gauge name that
  // leads out of the study); a name of this gauge is then taken as it is.
  std::string refused;
};

class well_selection {
 public:
  // Every well that the run-control files select.
  well_selection() = default;
  // Just these wells (duplicates dropped); none named is the default above.
  explicit well_selection(std::vector<named_well> named);

  bool by_run_control() const { return named_.empty(); }
  bool names_gauge(std::string_view gauge) const;
  bool names(std::string_view gauge, std::string_view well) const;
  const std::vector<named_well>& named() const { return named_; }

  // One line per named well that no gauge of `gauges` holds, in the order named.
  std::vector<std::string> unknown(std::string_view name_file_name,
                                   const std::vector<study_gauge>& gauges) const;

 private:
  std::vector<named_well> named_;
};

}  // namespace calrun
