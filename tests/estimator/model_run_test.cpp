// Model runs through templates, the command interpreter and instruction files, with small
// shell models in a scratch directory; and the files of a real PEST run.
#include "model_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "control_file.h"
#include "errors.h"
#include "test_dir.h"
#include "test_support.h"

namespace pest {
namespace {

using wlcal_test::read_bytes;

// The straight line y = a + b x at x = 1, 2, 3, from in.dat (a and b one per line) to out.dat.
const char* const kLineModel =
    "awk 'NR==1{a=$1} NR==2{b=$1} END{for(x=1;x<=3;x++) printf \"%.7g\\n\", a+b*x}' in.dat "
    "> out.dat";

std::string example_pst(const std::string& commands, int numcom = 1) {
  return "pcf\n* control data\nnorestart estimation\n2 3 1 0 1\n1 1 single point " +
         std::to_string(numcom) +
         " 0 0\n1.0 2.0 0.01 0.01 3\n10.0 10.0 0.001\n0.1\n1 0.01 3 3 0.01 3\n1 1 1\n"
         "* parameter groups\ng relative 0.01 0.0 always_2 2.0 parabolic\n"
         "* parameter data\na none relative 1.0 -100 100 g 1.0 0.0 1\n"
         "b none relative 1.0 -100 100 g 1.0 0.0 1\n"
         "* observation groups\nobs\n* observation data\ny1 3.0 1.0 obs\ny2 5.0 1.0 obs\n"
         "y3 7.0 1.0 obs\n* model command line\n" +
         commands + "\n* model input/output\nin.tpl in.dat\nout.ins out.dat\n* prior information\n";
}

// The number of slots for the runners made after it (PEST_SLOTS).
void set_slots(int n) { ::setenv("PEST_SLOTS", std::to_string(n).c_str(), 1); }

struct example_case {
  explicit example_case(const char* name, const std::string& commands = kLineModel, int numcom = 1,
                        int slots = 1)
      : dir(name) {
    dir.write("in.tpl", "ptf $\n$   a    $\n$   b    $\n");
    dir.write("out.ins", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n");
    cf = read_control_file(dir.write("case.pst", example_pst(commands, numcom)));
    files = load_model_files(cf, dir.path());
    set_slots(slots);
    runner = make_model_runner(cf, files, dir.path());
  }
  test_dir dir;
  problem cf;
  std::shared_ptr<const model_files> files;
  std::unique_ptr<model_runner> runner;
};

TEST(ModelRun, BatchOfRuns) {
  example_case ex("run_batch");
  auto results = ex.runner->run_batch({{{1.0, 1.0}, 1, "initial run"},
                                       {{1.01, 1.0}, 1, "Jacobian, parameter a"},
                                       {{1.9702970297, 1.5544554455}, 1, "lambda 1"},
                                       // One value as in the run before, one as two runs before.
                                       {{1.9702970297, 1.0}, 1, "lambda 2"}});
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(results[0].observations, (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(results[1].observations, (std::vector<double>{2.01, 3.01, 4.01}));
  EXPECT_EQ(results[2].model_values, (std::vector<double>{1.9702970, 1.5544554}));
  EXPECT_EQ(results[2].observations, (std::vector<double>{3.524752, 5.079208, 6.633663}));
  EXPECT_EQ(results[2].run_number, 3);
  EXPECT_EQ(results[3].model_values, (std::vector<double>{1.9702970, 1.0}));
  EXPECT_EQ(results[3].observations, (std::vector<double>{2.970297, 3.970297, 4.970297}));
  EXPECT_EQ(results[0].exit_status, 0);
  EXPECT_EQ(ex.runner->calls(), 4);
  // The model input file of the last run, right-justified in fields of 10, lines as the
  // template ends them.
  EXPECT_EQ(ex.dir.read("in.dat"), " 1.9702970\n 1.0000000\n");
}

TEST(ModelRun, RoundedValuesWithoutARun) {
  example_case ex("run_rounded");
  written_parameters w = ex.files->write_values({1.0 / 3.0, -2.0});
  EXPECT_EQ(w.texts, (std::vector<std::string>{"0.33333333", "-2.0000000"}));
  EXPECT_EQ(w.values, (std::vector<double>{0.33333333, -2.0}));
  EXPECT_EQ(ex.runner->calls(), 0);
  try {
    ex.files->write_values({-1.23456789e-300, 1});
  } catch (const run_error& e) {
    ADD_FAILURE() << e.what();
  }
}

TEST(ModelRun, ValueThatFitsNoField) {
  example_case ex("run_nofit");
  ex.dir.write("in.tpl", "ptf $\n$a$\n$   b    $\n");
  problem cf = ex.cf;
  auto files = load_model_files(cf, ex.dir.path());
  try {
    files->write_values({-12, 1});
    ADD_FAILURE();
  } catch (const run_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "pest: error: value -12 of parameter \"a\" does not fit its field of width 3 in "
              "template file in.tpl, line 2");
  }
}

struct failing_model {
  const char* what;
  const char* command;
  const char* error;  // after "pest: error: "
};

const failing_model kFailing[] = {
    {"output not written", "exit 1",
     "model run 1 (initial run): model output file out.dat was not written (command \"exit 1\" "
     "ended with status 1)"},
    {"output written, status ignored", "printf '1\\n2\\n3\\n' > out.dat; exit 4", nullptr},
    {"unreadable observation", "printf '1\\nabc\\n3\\n' > out.dat",
     "out.ins, line 3: observation \"y2\" (non-fixed): \"abc\" on line 2 of model output file "
     "out.dat is not a number (model run 1 (initial run); command \"printf '1\\nabc\\n3\\n' > "
     "out.dat\" ended with status 0)"},
    {"short output", "printf '1\\n2\\n' > out.dat",
     "out.ins, line 4: line advance \"l1\" runs past the end of model output file out.dat (2 "
     "lines) (model run 1 (initial run); command \"printf '1\\n2\\n' > out.dat\" ended with "
     "status 0)"},
    {"command not found", "no_such_model_program_xyz",
     "model run 1 (initial run): command \"no_such_model_program_xyz\" cannot be started: "
     "program no_such_model_program_xyz not found"},
};

TEST(ModelRun, FailedRunsNameTheCommandAndTheFile) {
  for (const failing_model& f : kFailing) {
    example_case ex("run_fail", f.command);
    // A stale output file, and a twin differing in letter case, from an earlier run.
    ex.dir.write("out.dat", "9\n9\n9\n");
    ex.dir.write("OUT.DAT", "8\n8\n8\n");
    auto r = ex.runner->run_batch({{{1.0, 1.0}, 1, "initial run"}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(ex.dir.path() + "/OUT.DAT")) << f.what;
    if (!f.error) {
      EXPECT_TRUE(r[0].ok) << f.what << ": " << r[0].error;
      EXPECT_EQ(r[0].exit_status, 4);
      EXPECT_EQ(r[0].observations, (std::vector<double>{1, 2, 3}));
      continue;
    }
    EXPECT_FALSE(r[0].ok) << f.what;
    EXPECT_TRUE(r[0].observations.empty());
    EXPECT_EQ(r[0].error, f.error) << f.what;
    EXPECT_EQ(run_error(r[0].error).what(), std::string("pest: error: ") + f.error);
  }
}

TEST(ModelRun, StopAtFailureAndDercomCommands) {
  // Command 2 fails; command 1 is the model.
  example_case ex("run_stop", std::string(kLineModel) + "\nexit 2", 2);
  std::vector<run_request> batch = {{{1.0, 1.0}, 1, "Jacobian, parameter a"},
                                    {{1.0, 1.01}, 2, "Jacobian, parameter b"},
                                    {{1.0, 1.0}, 1, "lambda 1"}};
  auto all = ex.runner->run_batch(batch);
  EXPECT_TRUE(all[0].ok);
  EXPECT_FALSE(all[1].ok);
  EXPECT_EQ(all[1].error,
            "model run 2 (Jacobian, parameter b): model output file out.dat was not written "
            "(command \"exit 2\" ended with status 2)");
  EXPECT_TRUE(all[2].ok);
  EXPECT_EQ(ex.runner->calls(), 3);
  auto stopped = ex.runner->run_batch(batch, true);
  EXPECT_TRUE(stopped[0].started && stopped[0].ok);
  EXPECT_TRUE(stopped[1].started && !stopped[1].ok);
  EXPECT_EQ(stopped[1].run_number, 5);
  EXPECT_FALSE(stopped[2].started);
  EXPECT_EQ(ex.runner->calls(), 5);
}

TEST(ModelRun, LoadChecksOfTemplatesAndInstructions) {
  struct row {
    const char* what;
    const char* tpl;
    const char* ins;
    const char* error;  // after "pest: error: ", with DIR for the scratch directory
    double a = 1.0;     // initial value of parameter a
  } rows[] = {
      {"parameter in no template", "ptf $\n$   a    $\n", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n",
       "DIR/case.pst, line 15: parameter \"b\" appears in no template file; expected it in at "
       "least one field"},
      {"initial value does not fit", "ptf $\n$a$\n$ b  $\n$   b    $\n",
       "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n",
       "in.tpl, line 2: initial value -50 of parameter \"a\" does not fit its field of width "
       "3; expected a wider field",
       -50},
      {"observation twice", "ptf $\n$   a    $\n$   b    $\n",
       "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\nl1 !Y1!\n",
       "out.ins, line 5: observation \"y1\" is read a second time (first in out.ins, line 2); "
       "expected each observation read once"},
      {"observation never read", "ptf $\n$   a    $\n$   b    $\n", "pif @\nl1 !y1!\nl1 !y3!\n",
       "DIR/case.pst, line 20: observation \"y2\" is read by no instruction file; expected every "
       "observation read once"},
      {"template missing", nullptr, "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n",
       "in.tpl: the template file does not exist; expected a readable file"},
  };
  for (const auto& r : rows) {
    test_dir dir("run_load");
    if (r.tpl) dir.write("in.tpl", r.tpl);
    dir.write("out.ins", r.ins);
    std::string pst = example_pst("true");
    pst.replace(pst.find("a none relative 1.0"), 19, "a none relative " + std::to_string(r.a));
    problem cf = read_control_file(dir.write("case.pst", pst));
    try {
      load_model_files(cf, dir.path());
      ADD_FAILURE() << r.what << ": accepted";
    } catch (const load_error& e) {
      std::string expected = std::string("pest: error: ") + r.error;
      auto at = expected.find("DIR");
      if (at != std::string::npos) expected.replace(at, 3, dir.path());
      EXPECT_EQ(std::string(e.what()), expected) << r.what;
    }
  }
}

// The files of a real PEST run: filling params.tpl with the values of pestest.par gives
// params.yaml byte for byte, and out.txt read through out.ins gives the modelled values.
TEST(ModelRun, RealPestRunFiles) {
  const std::string fx = std::string(WLCAL_FIXTURES) + "/pest14/";
  test_dir dir("run_pest14");
  dir.write("params.tpl", read_bytes(fx + "params.tpl"));
  dir.write("out.ins", read_bytes(fx + "out.ins"));
  dir.write("saved_out.txt", read_bytes(fx + "out.txt"));
  problem cf = read_control_file(fx + "pestest.pst");
  cf.files.commands = {"cp saved_out.txt out.txt"};
  auto files = load_model_files(cf, dir.path());
  set_slots(1);
  auto runner = make_model_runner(cf, files, dir.path());

  std::istringstream par(read_bytes(fx + "pestest.par"));
  std::string line;
  std::getline(par, line);  // "  single point"
  std::vector<double> values;
  while (std::getline(par, line)) {
    std::istringstream f(line);
    std::string name;
    double v = 0, scale = 0, offset = 0;
    if (f >> name >> v >> scale >> offset) {
      EXPECT_EQ(cf.parameters[values.size()].name, name);
      values.push_back(v * scale + offset);
    }
  }
  ASSERT_EQ(values.size(), 6u);
  auto r = runner->run_batch({{values, 1, "final run"}});
  ASSERT_TRUE(r[0].ok) << r[0].error;
  EXPECT_EQ(dir.read("params.yaml"), read_bytes(fx + "params.yaml"));
  EXPECT_EQ(r[0].model_values, values);
  ASSERT_EQ(r[0].observations.size(), 122u);
  EXPECT_EQ(r[0].observations[0], 50.0);
  EXPECT_EQ(r[0].observations[1], 5.0);
}

// A case laid out as the calibration driver lays it out: the model finds its case directory
// through currentw.lst in its working directory, reads a data file there besides its input file,
// and overwrites an extra file (DM.dat) in place. It fails, writing nothing, when a is 3.
struct driver_case {
  // `gauge` names the gauge folder; with `linked` it is a symbolic link to a folder elsewhere.
  explicit driver_case(const char* name, const std::string& gauge = "G01", bool linked = false)
      : dir(name) {
    const std::string g = linked ? "elsewhere/real_gauge" : gauge;
    dir.write("currentw.lst", gauge + " W01\n");
    dir.write("model.sh",
              "read g w < currentw.lst\n"
              "d=\"./$g/$w\"\n"
              "awk -v f=\"$(cat \"$d/input.dat\")\" 'NR==1{a=$1} NR==2{b=$1} END{if (a==3) exit 1; "
              "for(x=1;x<=3;x++) printf \"%.7g\\n\", f*(a+b*x)}' \"$d/in.dat\" > \"$d/out.tmp\" || "
              "exit 1\n"
              "cat \"$d/in.dat\" > \"$d/DM.dat\"\n"
              "mv \"$d/out.tmp\" \"$d/out.dat\"\n");
    dir.write(g + "/W01/input.dat", "2\n");
    dir.write(g + "/W01/DM.dat", "original\n");
    dir.write(g + "/W01/in.tpl", "ptf $\n$   a    $\n$   b    $\n");
    dir.write(g + "/W01/out.ins", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n");
    dir.write("G02/other.dat", "not a model file\n");
    if (linked)
      std::filesystem::create_directory_symlink(dir.path() + "/" + g, dir.path() + "/" + gauge);
    std::string pst = example_pst("sh model.sh");
    const std::string c = gauge + "\\W01\\";
    pst.replace(pst.find("in.tpl in.dat"), 13, c + "in.tpl " + c + "in.dat");
    pst.replace(pst.find("out.ins out.dat"), 15, c + "out.ins " + c + "out.dat");
    cf = read_control_file(dir.write(gauge + "/W01/case.pst", pst));
    files = load_model_files(cf, dir.path());
    slot_dir = dir.path() + "/" + gauge + "/W01/pest_slots";
  }
  std::unique_ptr<model_runner> runner(int slots) {
    set_slots(slots);
    return make_model_runner(cf, files, dir.path());
  }
  std::string slot_root() const { return slot_dir; }
  test_dir dir;
  std::string slot_dir;
  problem cf;
  std::shared_ptr<const model_files> files;
};

std::vector<run_request> jacobian_like_batch(int n) {
  std::vector<run_request> batch;
  for (int i = 0; i < n; ++i)
    batch.push_back({{1.0 + 0.125 * i, 1.0 - 0.01 * i}, 1, "Jacobian, run " + std::to_string(i)});
  return batch;
}

TEST(ModelRunSlots, SameResultsWithOneAndManySlots) {
  driver_case dc("slots_same");
  auto batch = jacobian_like_batch(9);
  std::vector<run_result> serial, parallel;
  {
    auto r1 = dc.runner(1);
    serial = r1->run_batch(batch);
    EXPECT_FALSE(std::filesystem::exists(dc.slot_root()));
    EXPECT_EQ(dc.dir.read("G01/W01/DM.dat"), " 2.0000000\n0.92000000\n");
  }
  dc.dir.write("G01/W01/DM.dat", "original\n");
  std::filesystem::remove(dc.dir.path() + "/G01/W01/out.dat");
  {
    auto r4 = dc.runner(4);
    parallel = r4->run_batch(batch);
    EXPECT_EQ(r4->calls(), 9);
    // The slots hold the case as the model sees it; the real case is not touched.
    EXPECT_TRUE(std::filesystem::is_symlink(dc.slot_root() + "/1/G02"));
    EXPECT_FALSE(std::filesystem::is_symlink(dc.slot_root() + "/1/G01/W01/DM.dat"));
    EXPECT_FALSE(std::filesystem::exists(dc.slot_root() + "/1/G01/W01/pest_slots"));
    EXPECT_EQ(dc.dir.read("G01/W01/DM.dat"), "original\n");
    EXPECT_FALSE(std::filesystem::exists(dc.dir.path() + "/G01/W01/out.dat"));
    // A batch of one runs in the real working directory.
    auto one = r4->run_batch({batch[0]});
    EXPECT_EQ(one[0].observations, serial[0].observations);
    EXPECT_EQ(one[0].run_number, 10);
    EXPECT_EQ(dc.dir.read("G01/W01/DM.dat"), " 1.0000000\n 1.0000000\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dc.slot_root()));
  ASSERT_EQ(serial.size(), parallel.size());
  for (std::size_t i = 0; i < serial.size(); ++i) {
    ASSERT_TRUE(serial[i].ok) << serial[i].error;
    ASSERT_TRUE(parallel[i].ok) << parallel[i].error;
    EXPECT_EQ(parallel[i].observations, serial[i].observations) << i;
    EXPECT_EQ(parallel[i].model_values, serial[i].model_values) << i;
    EXPECT_EQ(parallel[i].run_number, serial[i].run_number) << i;
  }
  EXPECT_EQ(serial[1].observations, (std::vector<double>{4.23, 6.21, 8.19}));
}

// Slot runs start the model with the slot as its working directory, so a case folder whose name
// starts with "-" or that is reached through a symbolic link runs as any other; the folders on
// the way to the model files are real folders in every slot even when they are links in the
// case, so the slots never share the case's files.
TEST(ModelRunSlots, CaseFoldersNamedWithADashOrLinked) {
  struct variant {
    const char* what;
    const char* gauge;
    bool linked;
  } variants[] = {{"gauge folder -rf", "-rf", false}, {"linked gauge folder", "G01", true}};
  const auto batch = jacobian_like_batch(6);
  for (const variant& v : variants) {
    driver_case dc("slots_names", v.gauge, v.linked);
    std::vector<run_result> serial, parallel;
    serial = dc.runner(1)->run_batch(batch);
    {
      auto r4 = dc.runner(4);
      parallel = r4->run_batch(batch);
      EXPECT_FALSE(std::filesystem::is_symlink(dc.slot_root() + "/1/" + v.gauge)) << v.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dc.slot_root())) << v.what;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      ASSERT_TRUE(serial[i].ok) << v.what << ": " << serial[i].error;
      ASSERT_TRUE(parallel[i].ok) << v.what << ": " << parallel[i].error;
      EXPECT_EQ(parallel[i].observations, serial[i].observations) << v.what << ", run " << i;
    }
    // The serial runs wrote DM.dat of the last run into the case; the slots left it alone.
    EXPECT_EQ(dc.dir.read(std::string(v.gauge) + "/W01/DM.dat"), " 1.6250000\n0.95000000\n")
        << v.what;
  }
}

TEST(ModelRunSlots, FailedSlotRunIsNamedAndNoSlotIsLeft) {
  driver_case dc("slots_fail");
  auto batch = jacobian_like_batch(12);  // run 17 (index 16) would have a = 3
  batch.push_back({{3.0, 1.0}, 1, "Jacobian, parameter a"});
  {
    auto r4 = dc.runner(4);
    auto results = r4->run_batch(batch, true);
    const run_result& failed = results.back();
    ASSERT_TRUE(failed.started);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error,
              "model run 13 (Jacobian, parameter a): model output file G01/W01/out.dat was not "
              "written (command \"sh model.sh\" ended with status 1)");
    EXPECT_TRUE(std::filesystem::exists(dc.slot_root()));
  }
  EXPECT_FALSE(std::filesystem::exists(dc.slot_root()));
}

TEST(ModelRunSlots, SlotCountFromTheEnvironment) {
  driver_case dc("slots_env");
  ::setenv("PEST_SLOTS", "two", 1);
  try {
    make_model_runner(dc.cf, dc.files, dc.dir.path());
    ADD_FAILURE();
  } catch (const load_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "pest: error: environment variable PEST_SLOTS: found \"two\"; expected a whole "
              "number of 1 or more");
  }
  ::setenv("PEST_SLOTS", "0", 1);
  EXPECT_THROW(make_model_runner(dc.cf, dc.files, dc.dir.path()), load_error);
  ::unsetenv("PEST_SLOTS");
  auto r = make_model_runner(dc.cf, dc.files, dc.dir.path());  // processor count
  EXPECT_TRUE(r->run_batch(jacobian_like_batch(3))[2].ok);
}

TEST(ModelRunSlots, StaleSlotsReplacedAndOutsideFilesRunSerially) {
  {
    driver_case dc("slots_stale");
    dc.dir.write("G01/W01/pest_slots/7/left_over.txt", "from a killed run\n");
    auto r4 = dc.runner(4);
    auto results = r4->run_batch(jacobian_like_batch(4));
    for (const auto& r : results) EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(std::filesystem::exists(dc.slot_root() + "/7"));
  }
  // A model output file named by an absolute path cannot be given per slot: every run is made
  // in the working directory.
  example_case ex("slots_outside");
  std::string pst =
      example_pst(std::string(kLineModel) + " && cp out.dat " + ex.dir.path() + "/abs_out.dat");
  pst.replace(pst.find("out.ins out.dat"), 15, "out.ins " + ex.dir.path() + "/abs_out.dat");
  problem cf = read_control_file(ex.dir.write("case.pst", pst));
  auto files = load_model_files(cf, ex.dir.path());
  set_slots(4);
  auto runner = make_model_runner(cf, files, ex.dir.path());
  auto results = runner->run_batch({{{1.0, 1.0}, 1, "a"}, {{2.0, 1.0}, 1, "b"}});
  EXPECT_TRUE(results[1].ok) << results[1].error;
  EXPECT_EQ(results[1].observations, (std::vector<double>{3, 4, 5}));
  EXPECT_FALSE(std::filesystem::exists(ex.dir.path() + "/pest_slots"));
  EXPECT_EQ(ex.dir.read("in.dat"), " 2.0000000\n 1.0000000\n");
}

}  // namespace
}  // namespace pest
