#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform_fs.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {
namespace fs = std::filesystem;

std::string os_path(std::string_view built) {
  std::string p(built);
#ifndef _WIN32
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  return p;
}

namespace {

#ifndef _WIN32
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}
#endif

bool os_exists(const std::string& p) {
#ifdef _WIN32
  // The ANSI functions read a name as fopen does (the system code page, GBK on a Chinese
  // Windows); std::filesystem would take the bytes as another code page.
  return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
#endif
}

#ifndef _WIN32
// The entry of `dir` whose name equals `name` without regard to case, or "" when none does.
std::string find_entry(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (iequal(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}
#endif

}  // namespace

std::string resolve(std::string_view built) {
  std::string exact = os_path(built);
#ifdef _WIN32
  return exact;
#else
  if (exact.empty() || os_exists(exact)) return exact;
  // Walk the components, replacing each absent one by a case-insensitive match.
  std::string out;
  std::size_t i = 0;
  if (exact[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= exact.size()) {
    std::size_t j = exact.find('/', i);
    if (j == std::string::npos) j = exact.size();
    std::string_view comp(exact.data() + i, j - i);
    if (!comp.empty()) {
      std::string candidate = out + std::string(comp);
      if (comp != "." && comp != ".." && !os_exists(candidate)) {
        std::string dir = out.empty() ? "." : out;
        std::string match = find_entry(dir, comp);
        // Nothing matches: the directories found so far, then the rest as spelled, so that a
        // file created in a directory of another spelling lands in that directory.
        if (match.empty()) return out + exact.substr(i);
        candidate = out + match;
      }
      out = candidate;
    }
    if (j < exact.size()) out += '/';
    i = j + 1;
  }
  return out;
#endif
}

bool exists(std::string_view built) { return os_exists(resolve(built)); }

bool is_regular_file(std::string_view built) {
  std::error_code ec;
  return fs::is_regular_file(fs_path(resolve(built)), ec);
}

const char* not_regular_text(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "is a directory";
    case fs::file_type::character:
      return "is a character device";
    case fs::file_type::block:
      return "is a block device";
    case fs::file_type::fifo:
      return "is a FIFO";
    case fs::file_type::socket:
      return "is a socket";
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::unknown:
      return nullptr;
    default:
      return "is not a regular file";
  }
}

#ifdef _WIN32
fs::path fs_path(std::string_view name) {
  if (name.empty()) return {};
  const int in = static_cast<int>(name.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), in, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), in, w.data(), n);
  return fs::path(w);
}

std::string os_name(const fs::path& p) {
  const std::wstring& w = p.native();
  if (w.empty()) return {};
  const int in = static_cast<int>(w.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), in, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.data(), in, s.data(), n, nullptr, nullptr);
  return s;
}
#else
fs::path fs_path(std::string_view name) { return fs::path(std::string(name)); }

std::string os_name(const fs::path& p) { return p.string(); }
#endif

void make_directory(std::string_view built) {
#ifdef _WIN32
  CreateDirectoryA(os_path(built).c_str(), nullptr);
#else
  std::error_code ec;
  fs::create_directory(fs_path(os_path(built)), ec);
#endif
}

bool write_whole_file(const std::string& path, std::string_view contents) {
#ifdef _WIN32
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
  return std::fclose(f) == 0 && ok;
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  struct stat st;
  if (ok && ::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(contents.size()))
    ok = ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0;
  return ::close(fd) == 0 && ok;
#endif
}

namespace {
// What a path that is not a regular file is, from its status; nullptr for a regular file.
const char* not_regular_at(const std::string& path) {
  std::error_code ec;
  const auto type = fs::status(fs_path(path), ec).type();
  if (type == fs::file_type::regular) return nullptr;
  if (type == fs::file_type::not_found) return "does not exist";
  const char* what = not_regular_text(type);
  return what ? what : "cannot be read";
}
}  // namespace

bool read_regular_file(const std::string& path, std::string& out, std::string* why) {
#ifdef _WIN32
  // A directory opens as a stream of unknown length, and a device may never end.
  if (const char* what = not_regular_at(path)) {
    if (why) *why = what;
    return false;
  }
  if (why) *why = "cannot be read";
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  out.resize(static_cast<std::size_t>(size));
  in.seekg(0, std::ios::beg);
  return size == 0 || static_cast<bool>(in.read(out.data(), size));
#else
  // O_NONBLOCK: opening a FIFO does not wait for a writer; a regular file reads as without it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (why)
      *why = err == ENOENT || err == ENOTDIR ? "does not exist" : [&] {
        const char* what = not_regular_at(path);
        return what ? what : "cannot be read";
      }();
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    if (why) *why = "cannot be read";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (why) {
      const fs::file_type type = S_ISDIR(st.st_mode) ? fs::file_type::directory
                                 : S_ISCHR(st.st_mode) ? fs::file_type::character
                                 : S_ISBLK(st.st_mode) ? fs::file_type::block
                                 : S_ISFIFO(st.st_mode) ? fs::file_type::fifo
                                 : S_ISSOCK(st.st_mode) ? fs::file_type::socket
                                                        : fs::file_type::unknown;
      const char* what = not_regular_text(type);
      *why = what ? what : "cannot be read";
    }
    return false;
  }
  if (why) *why = "cannot be read";
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;  // a file cut shorter while being read cannot be read whole
    if (ok) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
#endif
}

void remove_with_case_twins(const std::string& directory, std::string_view name) {
#ifdef _WIN32
  std::error_code ec;
  for (fs::directory_iterator it(fs_path(directory.empty() ? "." : directory), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string entry = os_name(it->path().filename());
    if (entry.size() == name.size() &&
        std::equal(entry.begin(), entry.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      std::error_code rec;
      fs::remove(it->path(), rec);
    }
  }
#else
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    // An empty directory goes too, as std::filesystem::remove removes one.
    if (iequal(e->d_name, name) && ::unlinkat(dfd, e->d_name, 0) != 0 && errno == EISDIR)
      ::unlinkat(dfd, e->d_name, AT_REMOVEDIR);
  }
  ::closedir(d);
#endif
}

#ifndef _WIN32
bool no_entry_ignoring_case(const std::string& directory, std::string_view name) {
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return false;
  bool none = true;
  while (const dirent* e = ::readdir(d)) {
    if (iequal(e->d_name, name)) {
      none = false;
      break;
    }
  }
  ::closedir(d);
  return none;
}
#endif

bool remove_file(std::string_view built) {
  std::string p = resolve(built);
  if (!os_exists(p)) return false;
#ifdef _WIN32
  return DeleteFileA(p.c_str()) != 0;
#else
  std::error_code ec;
  return fs::remove(fs_path(p), ec);
#endif
}

#ifdef _WIN32
std::string console_text_from_gbk(std::string_view gbk) { return std::string(gbk); }
#else
std::string console_text_from_gbk(std::string_view gbk) {
  std::string out(gbk);
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return out;
  const std::string codeset = ::nl_langinfo_l(CODESET, loc);
  ::freelocale(loc);
  if (codeset != "UTF-8") return out;
  iconv_t cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::string in(gbk);
  std::string buf(in.size() * 3 + 4, '\0');
  char* src = in.data();
  char* dst = buf.data();
  std::size_t src_left = in.size(), dst_left = buf.size();
  const bool ok = ::iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  if (ok && src_left == 0) out.assign(buf.data(), buf.size() - dst_left);
  return out;
}
#endif

#ifdef _WIN32
long process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool process_running(long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}
#else
long process_id() { return static_cast<long>(::getpid()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
#endif

#ifdef _WIN32
bool output_is_error_output() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == err) return true;
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || !out || !err) return false;
  const DWORD type = GetFileType(out);
  if (type != GetFileType(err)) return false;
  if (type == FILE_TYPE_CHAR) return true;
  if (type != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  return GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(err, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
#else
bool output_is_error_output() {
  struct stat out, err;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}
#endif

int processor_count() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace platform
