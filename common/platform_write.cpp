// Writing files without going through links, in place or whole-or-nothing (platform.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform_fs.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

bool is_full_disk(int error_number) {
#ifdef EDQUOT
  if (error_number == EDQUOT) return true;
#endif
  return error_number == ENOSPC;
}

std::string write_failure_text(std::string_view built, int error_number) {
  return std::string(is_full_disk(error_number) ? "no space left on device" : "write failure") +
         ", file " + std::string(built);
}

#ifdef _WIN32

int open_for_writing(const std::string&, bool) {
  errno = ENOSYS;
  return -1;
}

namespace {

// Opens `path` with the C library's `mode` and writes `contents`; the error number of the first
// step that failed into *error_number.
bool write_with_mode(const std::string& path, const char* mode, std::string_view contents,
                     int* error_number) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) {
    if (error_number) *error_number = errno;
    return false;
  }
  const bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (error_number && (!ok || !closed)) *error_number = ok ? errno : err;
  return closed && ok;
}

}  // namespace

bool write_whole_file(const std::string& path, std::string_view contents, int* error_number) {
  return write_with_mode(path, "wb", contents, error_number);
}

bool append_to_file(const std::string& path, std::string_view contents, int* error_number,
                    long long cut_to) {
  if (cut_to >= 0) {
    std::error_code ec;
    std::filesystem::resize_file(fs_path(path), static_cast<std::uintmax_t>(cut_to), ec);
    if (ec) {
      if (error_number) *error_number = ec.value();
      return false;
    }
  }
  return write_with_mode(path, "ab", contents, error_number);
}

std::FILE* open_temporary_beside(const std::string& path, std::string& temporary) {
  temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  DeleteFileA(temporary.c_str());
  // Made not inheritable from the start (no security attributes), so a program started meanwhile
  // on another thread is never handed it: a file a child holds open could not be renamed or
  // removed until that child ends.
  const HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    errno = e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL      ? ENOSPC
            : e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                     : EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    CloseHandle(h);
    errno = EACCES;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

bool put_in_place(const std::string& temporary, const std::string& path) {
  if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // A file another process holds open cannot be replaced on Windows, but can be written over, as
  // the programs always did: the temporary file's bytes go into it in place.
  bool ok = false;
  if (std::FILE* in = std::fopen(temporary.c_str(), "rb")) {
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
      char buf[1 << 15];
      ok = true;
      std::size_t n;
      while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
      ok = std::fclose(out) == 0 && ok;
    }
    std::fclose(in);
  }
  const int err = errno;
  DeleteFileA(temporary.c_str());
  errno = err == ENOSPC ? ENOSPC : EACCES;
  return ok;
}

#else

namespace {

// The error number for an existing name that is neither a file nor a link: a directory, a
// device, a FIFO or a socket is never written into.
int not_a_file_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EEXIST; }

}  // namespace

int open_for_writing(const std::string& path, bool truncate) {
  // A name that is a link is removed first; a link made in its place between the two steps is
  // refused by O_NOFOLLOW, and a second name given to the file by the check after the open
  // (before anything is written or cut), and both are tried once more.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      const bool link = S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
      if (!link && !S_ISREG(st.st_mode)) {
        errno = not_a_file_error(st.st_mode);
        return -1;
      }
      if (link && ::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      if (errno == ELOOP) continue;
      return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      const int err = errno;
      const bool other_name = S_ISREG(st.st_mode) && st.st_nlink > 1;
      ::close(fd);
      if (other_name) continue;
      errno = S_ISREG(st.st_mode) ? err : not_a_file_error(st.st_mode);
      return -1;
    }
    if (truncate && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    // O_NONBLOCK kept the open from waiting on a FIFO; writes to a regular file ignore it.
    return fd;
  }
  errno = ELOOP;
  return -1;
}

namespace {

// Writes all of `bytes` to `fd`; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool write_whole_file(const std::string& path, std::string_view contents, int* error_number) {
  const int fd = open_for_writing(path, false);
  if (fd < 0) {
    if (error_number) *error_number = errno;
    return false;
  }
  bool ok = write_all(fd, contents);
  struct stat st;
  if (ok && ::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(contents.size()))
    ok = ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok && error_number) *error_number = err;
  return ok;
}

bool append_to_file(const std::string& path, std::string_view contents, int* error_number,
                    long long cut_to) {
  const int fd = open_for_writing(path, false);
  if (fd < 0) {
    if (error_number) *error_number = errno;
    return false;
  }
  bool ok = (cut_to < 0 || ::ftruncate(fd, static_cast<off_t>(cut_to)) == 0) &&
            ::lseek(fd, 0, SEEK_END) >= 0 && write_all(fd, contents);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok && error_number) *error_number = err;
  return ok;
}

std::FILE* open_temporary_beside(const std::string& path, std::string& temporary) {
  temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  // A stale file (or a link) of that name is left by an earlier process of the same id.
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = err;
  }
  return f;
}

bool put_in_place(const std::string& temporary, const std::string& path) {
  // The old file goes first: renamed over an existing file, the new one would be written to disk
  // at once (ext4 does so for a file replaced by rename), which costs 1.5 ms against 0.03 ms for a
  // small file. A reader in between finds no file, never a part of one. The name alone goes (a
  // link, never its target); a directory of that name stays, and the rename then fails.
  ::unlink(path.c_str());
  if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
  const int err = errno;
  ::unlink(temporary.c_str());
  errno = err;
  return false;
}

#endif

bool write_file_atomically(const std::string& path, std::string_view contents, int* error_number) {
  std::string temporary;
  std::FILE* f = open_temporary_beside(path, temporary);
  bool ok = f != nullptr;
  int err = errno;
  if (ok) {
    ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size() &&
         std::fflush(f) == 0;
    err = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) std::remove(temporary.c_str());
  }
  if (ok && !put_in_place(temporary, path)) {
    ok = false;
    err = errno;
  }
  if (!ok && error_number) *error_number = err;
  return ok;
}

}  // namespace platform
