// The platform layer: paths at the operating system, directories, files and child processes.
//
// The programs build every path with backslashes. On POSIX each backslash becomes '/' where a path
// reaches the operating system; on Windows paths pass through as built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "G01\\W01\\case.pst" -> "G01/W01/case.pst" on POSIX; unchanged on Windows.
std::string os_path(std::string_view built);

// The operating-system path of an existing file or directory named `built`: the exact name when
// it exists, otherwise the first match of each path component without regard to letter case.
// When a component matches nothing, the components matched so far are followed by the rest as
// spelled, so a create makes that spelling inside the directories found.
std::string resolve(std::string_view built);

bool exists(std::string_view built);

// True when `built` names an existing regular file (through links): not a directory, device,
// FIFO or socket, which a reader would block on, never see end or find no bytes in.
bool is_regular_file(std::string_view built);

// Makes one directory level; the outcome is not examined.
void make_directory(std::string_view built);

// Makes `contents` the whole of the file at the operating-system path `path`, creating it when
// missing; false when it cannot be opened or written. An existing file is written over in place
// and cut to the new length rather than emptied first: on Linux's ext4 a file emptied and
// written again is flushed to disk when closed (its guard for files replaced so), which
// costs more than the writing.
bool write_whole_file(const std::string& path, std::string_view contents);

// Reads the regular file at the operating-system path `path` whole into `out` (its memory
// reused); false when it cannot be read. For a path that is no regular file `why` (when given)
// says what it is ("does not exist", "is a directory", "is a FIFO", ...), otherwise "cannot be
// read". POSIX: one open (which never waits on a FIFO or device), fstat and read.
bool read_regular_file(const std::string& path, std::string& out, std::string* why = nullptr);

// Removes the file `name` of the directory at the operating-system path `directory` ("" for the
// current one) and every other file there whose name differs from it only in letter case; a
// name with no file is no error.
void remove_with_case_twins(const std::string& directory, std::string_view name);

// Removes a file; returns false when there was none to remove.
bool remove_file(std::string_view built);

#ifndef _WIN32
// True when the directory at the operating-system path `directory` ("" for the current one) can
// be read and holds no entry whose name equals `name` without regard to letter case (resolve's
// rule), so that a file of that name created there is the one resolve would find; false when
// such an entry exists or the directory cannot be read.
bool no_entry_ignoring_case(const std::string& directory, std::string_view name);
#endif

// ---- Child processes ---------------------------------------------------------------------------
//
// Every child inherits console and standard handles. While interrupts are caught (see
// catch_interrupts below) the children started here are told of an interrupt: on POSIX each
// running child is sent the signal received (SIGINT or SIGTERM); on Windows a console interrupt
// reaches them itself.

// How a child is started by run_program.
struct child_options {
  std::string directory;  // the child's working directory; "" for this process's own
  // The child ends when this process ends, however it ends: Linux gives the child SIGTERM when
  // this process dies (so it can tidy up); Windows puts it into a job object that is closed, and
  // everything in it ended, when this process ends.
  bool end_with_this_process = false;
  // POSIX: a descriptor of this process (opened close-on-exec) that the child is to keep open;
  // -1 for none. Ignored on Windows.
  int keep_descriptor = -1;
  // The operating-system path of a file that takes the child's standard output (made or
  // emptied); "" for this process's standard output.
  std::string output_file;
};

// Runs `program` with `args` and waits without time limit; the exit status is returned (-1 when
// the program could not be started). POSIX: no shell, `program` found on PATH, backslashes of each
// argument become '/'. Windows: through COMSPEC (default "cmd.exe") " /c " and the command line.
// The child inherits console, standard handles and working directory unless `options` say
// otherwise.
int run_program(const std::string& program, const std::vector<std::string>& args,
                const child_options& options = {});

// Runs a whole command line through the system's command interpreter (/bin/sh -c on POSIX,
// COMSPEC /c on Windows) in `directory` ("" for the current one) and waits; returns the exit
// status, non-zero when the command could not be run or was ended by a signal. The directory is
// given to the child as its working directory (no "cd" is added to the command line).
int run_shell(const std::string& command_line, const std::string& directory = "");

// A command line as this platform's command interpreter reads it. `direct` when running it
// needs nothing of the interpreter: one program name and plain arguments, then `words` holds the
// program and the arguments.
//   POSIX: words of letters, digits, bytes from 0x80 up and - _ . / : , + @ %, separated by
//   blanks or tabs; the first word no word the shell knows itself (a builtin such as cd, exit or
//   echo, or a reserved word such as if). "wlmod.exe" and "./model -q in.dat" are direct;
//   "model > log", "a; b", "VAR=1 model", "cd x && model" and "exit 3" are not.
//   Windows: no & | < > ^ % ( ) " ! anywhere; the first word of letters, digits, bytes from 0x80
//   up and - _ . \ : and no internal command of cmd.exe (dir, echo, cd, ...). A program found
//   to be a batch file still goes through the interpreter (run_command decides that).
struct command_words {
  bool direct = false;
  std::vector<std::string> words;
};
command_words split_command(std::string_view command_line);

// The program `name` as the command interpreter finds it when started in `directory` ("" for
// the current one), or "" when there is none; the path is one this process can open.
// (find_program of program_search.h is this search from the current directory.)
//   POSIX: a name holding '/' is that path (relative to `directory`); otherwise the first
//   executable regular file `name` in a PATH directory (an empty entry is `directory`).
//   Windows: a name holding '\' or ':' is that path; otherwise `directory` and then each PATH
//   directory in turn, the name as given when it has an extension, then the name with each
//   extension of PATHEXT (default .COM;.EXE;.BAT;.CMD).
std::string find_program_in(std::string_view name, std::string_view directory);

// How a command ended.
struct command_end {
  int status = 0;  // exit status (POSIX: 128 + the signal when a signal ended it)
  // Empty when the command ran; otherwise why it could not be started, e.g. "program wlmod.exe
  // not found" (status then as the interpreter gives it: 127 on POSIX, 9009 on Windows).
  std::string not_started;
};

// Runs `command_line` with `directory` ("" for the current one) as the child's working directory
// and waits without time limit. A direct command (split_command) is started as its program,
// found as find_program_in finds it, with its arguments as they are; every other command, and a
// program that is a batch file (Windows) or a script without "#!" line (POSIX), runs through the
// interpreter as run_shell runs it.
command_end run_command(const std::string& command_line, const std::string& directory = "");

// A command line to be run many times in one directory, split and its program found once (as
// run_command finds it on every call).
struct command_plan {
  std::string command_line;
  std::string directory;
  bool through_interpreter = false;  // the interpreter runs it
  std::string program;               // the program to start, as the child reaches it; "" when
                                     // none was found
  std::vector<std::string> words;    // its words, split once (POSIX: the child's arguments)
};
command_plan plan_command(const std::string& command_line, const std::string& directory = "");

// Runs a planned command as run_command runs its command line. When the program found cannot be
// started (it has gone, its directory has gone, it is no longer executable), run_command itself
// follows, searching again, so that the command ends or fails exactly as run_command's would.
command_end run_planned(const command_plan& plan);

// ---- Interrupts --------------------------------------------------------------------------------

// From now on SIGINT and SIGTERM (Windows: Ctrl+C, Ctrl+Break) do not end this process: each is
// remembered and passed on to the children of run_program and run_command (see above); the
// program asks interrupt_received() at its next step and ends in order.
void catch_interrupts();

// The interrupt received so far: 0 for none, otherwise its signal number (SIGINT or SIGTERM).
int interrupt_received();

// "SIGINT", "SIGTERM", or "signal N".
std::string signal_name(int signal_number);

// The command "del <file>". Windows: run through COMSPEC " /c ", whose interpreter reports a
// missing file itself; returns true. POSIX: the file is removed directly; returns false when there
// was none, so the caller can report it as the interpreter would.
bool run_del(std::string_view built);

// A console text stored in the GBK code page, as the console is to be given it: converted to UTF-8
// when the console's locale (LC_ALL / LC_CTYPE / LANG) uses UTF-8, otherwise the GBK bytes
// unchanged. A text that does not convert is returned unchanged.
std::string console_text_from_gbk(std::string_view gbk);

// This process's id, and whether a process of the given id is running (POSIX: it exists, even
// when it belongs to another user; Windows: it has not ended).
long process_id();
bool process_running(long pid);

// Number of processors this process may use (at least 1).
int processor_count();

// True when standard output and standard error are one file: the same terminal or console,
// file or pipe (`calrun study.nam > calrun.log 2>&1`); false when one of them goes elsewhere
// (`calrun study.nam > calrun.log`), so that a line written to standard output alone would not be
// seen where standard error is. Windows: two consoles, or two handles of one disk file; a pipe
// counts as the same only when both handles are one.
bool output_is_error_output();

// Sets the environment variable `name` of this process (and of the children it starts from now
// on) to `value`.
void set_environment(const std::string& name, const std::string& value);

}  // namespace platform
