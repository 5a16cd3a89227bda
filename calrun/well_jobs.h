// Several wells calibrated at once on this machine (calrun --jobs N).
//
// The model finds its case through currentw.lst in its working directory, so two estimators
// cannot work in one folder at once. Each well's estimator therefore runs in a working folder of
// its own, calrun.jobs\K in the study folder (K counts the estimators started), that looks to it
// like the study folder: a copy of currentw.lst naming the well, and the gauge directory as a
// link to the study's own, so that the case path stays GAUGE\WELL and every case and result file
// is written in the study's case directory, as by a run in the study folder. Where no link can be
// made (Windows without the privilege) the folder holds a copy of the case directory instead,
// which is copied back whole when the estimator has ended (a file the estimator removed is
// removed from the study's case directory too), so that the case ends as it would have.
//
// The transcript stays the one of a run of one well after another: while wells run, what the
// driver writes to the console is held back (records::set_console_sink), each estimator's
// standard output goes to calrun.jobs\K.out, and the pieces are written to standard output in the
// wells' order as soon as every well before them has ended. Standard error is not held back.
//
// Everything made is removed again: a well's folder when its estimator has ended, calrun.jobs
// when the runner ends (one left by a run that was killed is removed when the next one starts).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calrun {

// The folder of the working folders, in the study folder.
inline constexpr const char* kJobsFolder = "calrun.jobs";

// How the processors are shared: `wells` estimators at once, each with `slots` model runs at once
// (PEST_SLOTS).
struct core_split {
  int wells = 1;
  int slots = 1;
};

// `asked` wells at once (0: as many as there are processors), never more than the wells to run
// (`selected`, at least 1) nor fewer than 1; each gets processors / wells slots (at least 1).
//   asked 4, 12 processors, 60 wells -> 4 wells, 3 slots;  asked 0, 12, 60 -> 12, 1
//   asked 0, 12 processors, 5 wells  -> 5 wells, 2 slots;  asked 16, 12, 60 -> 16, 1
core_split split_cores(int asked, int processors, std::int64_t selected);

class well_jobs {
 public:
  // Called on the driver's thread with the estimator's exit status (-1 when it could not be
  // started) once it has ended and its case is complete in the study folder. What it writes to
  // the console follows the estimator's output in the transcript.
  using ended_call = std::function<void(int status)>;

  // Up to `at_once` estimators at once. `keep_descriptor`: as platform::child_options.
  well_jobs(int at_once, int keep_descriptor);
  // finish(true), unless finish was called.
  ~well_jobs();
  well_jobs(const well_jobs&) = delete;
  well_jobs& operator=(const well_jobs&) = delete;

  // Starts "pest ARGS" on the case directory `dir` (GAUGE\WELL, its currentw.lst the study
  // folder's as it now stands) once fewer than `at_once` run, calling `ended` when it has ended.
  // While it waits for room, the wells that end are handled. False, with nothing started, when
  // an interrupt was received meanwhile.
  bool start(const std::string& gauge, const std::string& dir, std::vector<std::string> args,
             ended_call ended);

  // Waits, handling the wells that end, until fewer than `at_once` estimators run (a place for
  // the next well); false when an interrupt was received meanwhile.
  bool wait_for_room();
  // The same until no estimator runs.
  bool wait_for_all();

  // Waits for every estimator started; `call_ended`: each one's `ended` is called as usual (after
  // an interrupt it is not: the wells' files are as their estimators left them). Then writes
  // the whole transcript held back, writes the console straight to standard output again and
  // removes calrun.jobs.
  void finish(bool call_ended);

  // The case directories whose estimators run, in the order they were started.
  std::vector<std::string> running() const;

 private:
  struct job;
  void wait_until_fewer(std::size_t n);
  void handle(job& j, bool call_ended);
  void write_ready();

  int at_once_;
  int keep_descriptor_;
  bool finished_ = false;
  std::int64_t started_ = 0;
  std::string held_;                       // console text since the last estimator started
  std::deque<std::shared_ptr<job>> jobs_;  // started and not yet written, in start order
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace calrun
