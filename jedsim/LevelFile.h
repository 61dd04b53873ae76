#pragma once

#include <cstddef>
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

// A new level written beside `path` and put in its place by commit() only
// when complete and on disk, so a reader sees the old file or the new one
// and a failed save leaves the old one. The file replaced keeps its
// permission bits; a link planted at the temporary's name is never followed.
class LevelFileWriter {
 public:
  explicit LevelFileWriter(const std::string& path);
  // Removes the temporary unless committed.
  ~LevelFileWriter();
  LevelFileWriter(const LevelFileWriter&) = delete;
  LevelFileWriter& operator=(const LevelFileWriter&) = delete;

  void write(const char* data, std::size_t size);
  void commit();

 private:
  [[noreturn]] void fail(const char* what, int error);

  std::string path_, tmp_;
  int fd_ = -1;
};

// Refuses (with a LevelError) a path a level could not be saved to: its
// directory must take a new file, and what already stands there must be a
// regular file.
void checkSaveTarget(const std::string& path);

}  // namespace jedsim
