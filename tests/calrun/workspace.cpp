#include "workspace.h"

#include <sstream>

#include "platform.h"

namespace calrun_test {

fs::path data_dir() { return fs::path(CALRUN_TEST_DATA); }

fs::path fresh_workspace(const std::string& name) {
  const fs::path dir = fs::path(CALRUN_SCRATCH_DIR) / name;
  fs::remove_all(dir);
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
          shell_quoted((side / "console.txt").string()) + " 2>&1";
  outcome o;
  o.status = platform::run_shell(line, dir.string());
  o.console = read_bytes(side / "console.txt");
  return o;
}

namespace {
std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
}  // namespace

std::string first_difference(const std::string& file, const std::string& expected,
                             const std::string& actual) {
  if (expected == actual) return "";
  const auto e = records_of(expected), a = records_of(actual);
  for (std::size_t r = 0; r < std::max(e.size(), a.size()); ++r) {
    const std::string er = r < e.size() ? e[r] : "<no record>";
    const std::string ar = r < a.size() ? a[r] : "<no record>";
    if (er == ar) continue;
    std::size_t col = 0;
    while (col < er.size() && col < ar.size() && er[col] == ar[col]) ++col;
    std::ostringstream s;
    s << file << ": record " << r + 1 << " differs from column " << col + 1 << "\n  expected ["
      << wlcal_test::visible(er) << "]\n  found    [" << wlcal_test::visible(ar) << "]";
    return s.str();
  }
  return file + ": differs in its line ends";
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
