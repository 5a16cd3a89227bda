#include "invocation.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace pest {
namespace {

TEST(Invocation, CommandLines) {
  using k = invocation::kind;
  struct row {
    std::vector<std::string> args;
    k what;
    const char* base;
    const char* control;
  } rows[] = {
      {{"G01\\W01\\case"}, k::run, "G01/W01/case", "G01/W01/case.pst"},
      {{"G01/W01/case.pst"}, k::run, "G01/W01/case", "G01/W01/case.pst"},
      {{"G01/W01/case.PST"}, k::run, "G01/W01/case", "G01/W01/case.PST"},
      {{"/work/c/case"}, k::run, "/work/c/case", "/work/c/case.pst"},
      {{"case.pst.pst"}, k::run, "case.pst", "case.pst.pst"},
      {{}, k::usage, "", ""},
      {{"a", "b"}, k::usage, "", ""},
      {{"/r"}, k::usage, "", ""},
      {{"/j"}, k::usage, "", ""},
      {{""}, k::usage, "", ""},
      {{".pst"}, k::usage, "", ""},
      {{"--help"}, k::help, "", ""},
  };
  for (const auto& r : rows) {
    invocation inv = parse_invocation(r.args);
    std::string shown = r.args.empty() ? "(none)" : r.args[0];
    EXPECT_EQ(inv.what, r.what) << shown;
    EXPECT_EQ(inv.case_base, r.base) << shown;
    EXPECT_EQ(inv.control_path, r.control) << shown;
  }
  EXPECT_EQ(parse_invocation({"G01\\W01\\case"}).result_path(".rec"), "G01/W01/case.rec");
}

// The switches after CASE: at most one of /r and /j, and --jco, in either order.
TEST(Invocation, Switches) {
  using r = invocation::resume;
  struct row {
    std::vector<std::string> args;
    bool run;
    r from;
    bool jco;
  } rows[] = {
      {{"case", "/r"}, true, r::after_iteration, false},
      {{"case", "/J"}, true, r::from_jacobian, false},
      {{"case", "--jco"}, true, r::none, true},
      {{"case", "/r", "--jco"}, true, r::after_iteration, true},
      {{"case", "--jco", "/j"}, true, r::from_jacobian, true},
      {{"case", "/r", "/j"}, false, r::none, false},
      {{"case", "--jco", "--jco"}, false, r::none, false},
      {{"case", "--JCO"}, false, r::none, false},
      {{"case", "/i"}, false, r::none, false},
      {{"case", "/r", "--jco", "x"}, false, r::none, false},
      {{"--jco"}, false, r::none, false},
  };
  for (const auto& w : rows) {
    const invocation inv = parse_invocation(w.args);
    std::string shown;
    for (const auto& a : w.args) shown += a + " ";
    EXPECT_EQ(inv.what == invocation::kind::run, w.run) << shown;
    EXPECT_EQ(inv.from, w.from) << shown;
    EXPECT_EQ(inv.write_jacobian, w.jco) << shown;
  }
}

TEST(ErrorLine, Format) {
  EXPECT_EQ(load_error("G01/W01/case.pst", 4, "x; y").what(),
            std::string("pest: error: G01/W01/case.pst, line 4: x; y"));
  EXPECT_EQ(run_error("model run 3 (initial run): z").what(),
            std::string("pest: error: model run 3 (initial run): z"));
  EXPECT_EQ(message_number(0.5), "0.5");
  EXPECT_EQ(message_number(1e-10), "1e-10");
  EXPECT_EQ(message_number(12345678), "1.234568e+07");
  EXPECT_EQ(message_number(100), "100");
}

}  // namespace
}  // namespace pest
