#include "jedsim/LevelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "jedsim/Editor.h"
#ifdef _WIN32
#include "text/Utf16.h"
#endif

namespace jedsim {
namespace {

#ifdef _WIN32
// Paths are UTF-8 here; the C library's narrow calls would read them in the
// ANSI code page, so every call that takes a path takes it in UTF-16. A path
// that is not well-formed Unicode names no file: it is refused, as an
// illegal byte sequence, by every call that takes it.
std::optional<std::wstring> widePath(const std::string& path) {
  std::optional<std::wstring> wide = text::toWide(path, text::Mode::WellFormed);
  if (!wide) errno = EILSEQ;
  return wide;
}
int openPath(const std::string& path, int flags, int mode = 0) {
  const auto wide = widePath(path);
  return wide ? ::_wopen(wide->c_str(), flags, mode) : -1;
}
int unlinkPath(const std::string& path) {
  const auto wide = widePath(path);
  return wide ? ::_wunlink(wide->c_str()) : -1;
}
void removePath(const std::string& path) {
  if (const auto wide = widePath(path)) (void)::_wremove(wide->c_str());
}
// O_EXCL already refuses any entry at the name, a link included; nothing is
// followed. Text-mode translation would turn every "\n" into "\r\n".
constexpr int kNoFollow = 0;
constexpr int kNoBlock = 0;  // no FIFOs to block on
constexpr int kCloseOnExec = _O_NOINHERIT | _O_BINARY;
int syncFile(int fd) {
  return ::_commit(fd);
}
// The C library's rename refuses to replace an existing file.
bool replaceFile(const std::string& from, const std::string& to) {
  const auto wideFrom = widePath(from), wideTo = widePath(to);
  if (!wideFrom || !wideTo) return false;
  if (::MoveFileExW(wideFrom->c_str(), wideTo->c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = EACCES;
  return false;
}
// Permission bits are access lists there; the new file takes its folder's.
int modeFor(const std::string&) {
  return 0666;
}
// No bits to keep: the new file takes its folder's access lists.
bool modeToKeep(const std::string&, unsigned&) {
  return false;
}
bool statPath(const std::string& path, struct _stat64& st) {
  const auto wide = widePath(path);
  return wide && ::_wstat64(wide->c_str(), &st) == 0;
}
using StatBuf = struct _stat64;
int statFd(int fd, StatBuf& st) {
  return ::_fstat64(fd, &st);
}
// A rename is written through by MoveFileEx itself.
int syncDirectoryOf(const std::string&) {
  return 0;
}
#else
int openPath(const std::string& path, int flags, int mode = 0) {
  return ::open(path.c_str(), flags, mode);
}
int unlinkPath(const std::string& path) {
  return ::unlink(path.c_str());
}
void removePath(const std::string& path) {
  (void)std::remove(path.c_str());
}
constexpr int kNoFollow = O_NOFOLLOW;
constexpr int kNoBlock = O_NONBLOCK;
constexpr int kCloseOnExec = O_CLOEXEC;
int syncFile(int fd) {
  return ::fsync(fd);
}
bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
using StatBuf = struct stat;
// The new file takes the permission bits of the one it replaces (a level
// kept private stays private), given before a byte is written; a new name
// gets the usual ones (the umask applies).
bool replacesRegular(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
int modeFor(const std::string& path) {
  struct stat st {};
  return replacesRegular(path, st) ? 0600 : 0666;
}
bool modeToKeep(const std::string& path, unsigned& mode) {
  struct stat st {};
  if (!replacesRegular(path, st)) return false;
  mode = st.st_mode & 07777;
  return true;
}
bool statPath(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}
int statFd(int fd, StatBuf& st) {
  return ::fstat(fd, &st);
}
// The rename itself is on disk only once its directory is.
int syncDirectoryOf(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}
#endif

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string kindOf(const StatBuf& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
#ifndef _WIN32
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISBLK(st.st_mode)) return "a block device";
#endif
  if (S_ISCHR(st.st_mode)) return "a character device";
  return "not a regular file";
}

std::string notRegular(const StatBuf& st) {
  const std::string kind = kindOf(st);
  return kind == "not a regular file" ? kind : "not a regular file but " + kind;
}

std::string tempName(const std::string& path) {
  return path + ".tmp." + std::to_string(::getpid());
}

}  // namespace

int LevelFileSystem::remove(const std::string& path) {
  return unlinkPath(path);
}
int LevelFileSystem::create(const std::string& path, int mode) {
  return openPath(path, O_WRONLY | O_CREAT | O_EXCL | kNoFollow | kCloseOnExec, mode);
}
int LevelFileSystem::changeMode(int fd, unsigned mode) {
#ifdef _WIN32
  (void)fd, (void)mode;
  return 0;
#else
  return ::fchmod(fd, static_cast<mode_t>(mode));
#endif
}
long LevelFileSystem::write(int fd, const char* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, static_cast<unsigned>(size)));
}
int LevelFileSystem::sync(int fd) {
  return syncFile(fd);
}
int LevelFileSystem::close(int fd) {
  return ::close(fd);
}
bool LevelFileSystem::replace(const std::string& from, const std::string& to) {
  return replaceFile(from, to);
}
int LevelFileSystem::syncDirectory(const std::string& directory) {
  return syncDirectoryOf(directory);
}
LevelFileSystem& LevelFileSystem::real() {
  static LevelFileSystem system;
  return system;
}

LevelFileReader::LevelFileReader(const std::string& path) : path_(path) {
  fd_ = openPath(path, O_RDONLY | kNoBlock | kCloseOnExec);
  if (fd_ < 0) throw LevelError(path + ": cannot open: " + std::strerror(errno));
  StatBuf st{};
  if (statFd(fd_, st) != 0) {
    const int err = errno;
    ::close(fd_);
    throw LevelError(path + ": cannot open: " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw LevelError(path + ": cannot load: " + notRegular(st));
  }
}

LevelFileReader::~LevelFileReader() {
  ::close(fd_);
}

std::size_t LevelFileReader::read(char* buffer, std::size_t size) {
  for (;;) {
    const auto n = ::read(fd_, buffer, static_cast<unsigned>(size));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw LevelError(path_ + ": cannot read: " + std::strerror(errno));
  }
}

LevelFileWriter::LevelFileWriter(const std::string& path, LevelFileSystem* system)
    : sys_(system != nullptr ? *system : LevelFileSystem::real()),
      path_(path),
      tmp_(tempName(path)) {
  // The name is predictable, so it is made afresh and never followed: in a
  // directory others may write to, a planted link must not make us write
  // (or truncate) a file elsewhere. One left by an earlier process of this
  // pid is ours to remove. Private until it has the bits it is to keep: a
  // level kept private is never readable by others, not even for a moment.
  if (sys_.remove(tmp_) != 0 && errno != ENOENT)
    throw LevelError(path + ": cannot write: " + std::strerror(errno));
  fd_ = sys_.create(tmp_, modeFor(path));
  if (fd_ < 0) throw LevelError(path + ": cannot write: " + std::strerror(errno));
  // A file that could not take the bits of the one it replaces would widen
  // or narrow who may read the level: the save fails instead.
  unsigned mode = 0;
  if (modeToKeep(path, mode) && sys_.changeMode(fd_, mode) != 0)
    fail("cannot keep its permission bits", errno);
}

LevelFileWriter::~LevelFileWriter() {
  if (fd_ < 0) return;
  sys_.close(fd_);
  removePath(tmp_);
}

void LevelFileWriter::fail(const char* what, int error) {
  sys_.close(fd_);
  fd_ = -1;
  removePath(tmp_);
  throw LevelError(path_ + ": " + what + ": " + std::strerror(error));
}

void LevelFileWriter::write(const char* data, std::size_t size) {
  if (failure_) return;
  try {
    while (size > 0) {
      const auto n = sys_.write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot write", n < 0 ? errno : ENOSPC);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  } catch (const LevelError& e) {
    failure_ = e.what();
  }
}

void LevelFileWriter::commit() {
  if (failure_) throw LevelError(*failure_);
  if (sys_.sync(fd_) != 0) fail("cannot write", errno);
  const int closed = sys_.close(fd_);
  const int closeErr = errno;
  fd_ = -1;
  if (closed != 0) {
    removePath(tmp_);
    throw LevelError(path_ + ": cannot write: " + std::strerror(closeErr));
  }
  if (!sys_.replace(tmp_, path_)) {
    const int err = errno;
    removePath(tmp_);
    throw LevelError(path_ + ": cannot replace: " + std::strerror(err));
  }
  if (sys_.syncDirectory(directoryOf(path_)) != 0)
    throw LevelError(path_ + ": cannot put the new file on disk: " + std::strerror(errno));
}

void checkSaveTarget(const std::string& path) {
  StatBuf st{};
  if (statPath(path, st) && !S_ISREG(st.st_mode))
    throw LevelError(path + ": cannot save here: " + notRegular(st));
  // The directory takes a new file: make the save's own temporary, and
  // remove it.
  const LevelFileWriter probe(path);
}

}  // namespace jedsim
