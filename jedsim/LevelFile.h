#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace jedsim {

// The level file on disk, the one place that knows the platform's calls.
// Every failure is a LevelError naming the path and the reason.

// A level opened for reading. Anything but a regular file is refused, by
// what the open file is and before a byte is read: a FIFO never blocks the
// open, a device is never read.
class LevelFileReader {
 public:
  explicit LevelFileReader(const std::string& path);
  ~LevelFileReader();
  LevelFileReader(const LevelFileReader&) = delete;
  LevelFileReader& operator=(const LevelFileReader&) = delete;

  // Up to `size` bytes; 0 at the end.
  std::size_t read(char* buffer, std::size_t size);

 private:
  std::string path_;
  int fd_ = -1;
};

// The platform's calls that write a level file, as a seam: a test makes one
// of them fail (a full disk, a refused rename, a mode that cannot be set) or
// looks at what they were asked. Each answers as the C library's call does:
// -1 (false for replace) with errno set. The real one is stateless; a test
// derives and overrides.
class LevelFileSystem {
 public:
  virtual ~LevelFileSystem() = default;
  // Removes a stale temporary (unlink).
  virtual int remove(const std::string& path);
  // Makes the temporary afresh, write-only, never following a link, with
  // these permission bits (before the umask).
  virtual int create(const std::string& path, int mode);
  // Gives the temporary the permission bits of the file it is to replace
  // (fchmod; never called on Windows, where access lists take their place).
  virtual int changeMode(int fd, unsigned mode);
  virtual long write(int fd, const char* data, std::size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  // Puts `from` in the place of `to`, replacing it.
  virtual bool replace(const std::string& from, const std::string& to);
  // Puts a rename in `directory` on disk (0 where it cannot be opened to
  // sync: there is nothing more to do).
  virtual int syncDirectory(const std::string& directory);

  // The process's real calls.
  static LevelFileSystem& real();
};

// A new level written beside `path` and put in its place by commit() only
// when complete and on disk, so a reader sees the old file or the new one
// and a failed save leaves the old one. The file replaced keeps its
// permission bits; a link planted at the temporary's name is never followed.
// A rename that cannot be put on disk fails the save too, though the new
// file already stands: the level is then kept unsaved, to be written again.
class LevelFileWriter {
 public:
  // Through `system`, or the real calls for null.
  explicit LevelFileWriter(const std::string& path, LevelFileSystem* system = nullptr);
  // Removes the temporary unless committed.
  ~LevelFileWriter();
  LevelFileWriter(const LevelFileWriter&) = delete;
  LevelFileWriter& operator=(const LevelFileWriter&) = delete;

  // A failed write is kept, and what follows it dropped, until commit()
  // reports it: what writes a level through here adds the path to its own
  // faults only, and this one names the path already.
  void write(const char* data, std::size_t size);
  void commit();

 private:
  [[noreturn]] void fail(const char* what, int error);

  LevelFileSystem& sys_;
  std::string path_, tmp_;
  int fd_ = -1;
  std::optional<std::string> failure_;  // of a write, for commit()
};

// Refuses (with a LevelError) a path a level could not be saved to: its
// directory must take a new file, and what already stands there must be a
// regular file.
void checkSaveTarget(const std::string& path);

}  // namespace jedsim
