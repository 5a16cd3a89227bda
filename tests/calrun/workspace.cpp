#include "workspace.h"

#include "platform.h"

namespace calrun_test {

fs::path data_dir() { return fs::path(CALRUN_TEST_DATA); }

fs::path fresh_workspace(const std::string& name) {
  const fs::path dir = wlcal_test::scratch_dir("calrun/" + name);
  fs::create_directories(dir / "work");
  return dir / "work";
}

namespace {
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& args, const run_options& options) {
  const fs::path side = dir.parent_path();
  write_bytes(side / "stdin.txt", options.stdin_text);
  std::string line = "LC_ALL=" + shell_quoted(options.locale) + " ";
  if (options.standin_on_path)
    line += "PATH=" + shell_quoted(PEST_STANDIN_DIR) + ":\"$PATH\" ";
  else if (options.path_dirs.empty())
    line += "PATH=/nonexistent ";
  else {
    std::string path;
    for (const auto& d : options.path_dirs) path += (path.empty() ? "" : ":") + d;
    line += "PATH=" + shell_quoted(path) + " ";
  }
  line += shell_quoted(program);
  for (const auto& a : args) {
    line += ' ';
    line += shell_quoted(a);
  }
  line += " <" + shell_quoted((side / "stdin.txt").string()) + " >" +
          shell_quoted((side / "console.txt").string()) + " 2>" +
          shell_quoted((side / "errors.txt").string());
  outcome o;
  o.status = platform::run_shell(line, dir.string());
  o.console = read_bytes(side / "console.txt");
  o.errors = read_bytes(side / "errors.txt");
  return o;
}

std::vector<std::string> last_well_lines(const std::string& errors) {
  std::vector<std::string> out;
  for (const std::string& line : wlcal_test::lines_of(errors)) {
    const std::size_t slash = line.find('/'), close = line.find("] ");
    if (line.empty() || line[0] != '[' || slash == std::string::npos ||
        close == std::string::npos || slash > close)
      continue;
    if (line.substr(1, slash - 1) == line.substr(slash + 1, close - slash - 1)) out.push_back(line);
  }
  return out;
}

std::string first_difference(const std::string& file, const std::string& expected,
                             const std::string& actual) {
  const std::string d = wlcal_test::first_difference(expected, actual);
  return d.empty() ? d : file + ": " + d;
}

std::string compare_trees(const std::map<std::string, std::string>& expected,
                          const std::map<std::string, std::string>& actual) {
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) return name + ": expected but not written";
    if (auto d = first_difference(name, bytes, it->second); !d.empty()) return d;
  }
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) return name + ": written but not expected";
  return "";
}

void write_tree(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::remove_all(dir);
  for (const auto& [name, bytes] : files) write_bytes(dir / name, bytes);
}

}  // namespace calrun_test
