#include "jedsim/ServedLevel.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <utility>

#include "jedsim/LevelFile.h"

namespace jedsim {
namespace {

std::shared_ptr<Editor> loadLevel(const std::string& path) {
  try {
    return Editor::load(path);
  } catch (const std::bad_alloc&) {
    throw LevelError(path + ": cannot load: out of memory");
  }
}

}  // namespace

ServedLevel::ServedLevel(const Options& options, LevelFileSystem* system,
                         std::function<void(const std::string&)> report)
    : editor_(loadLevel(options.level)),
      shared_(std::make_shared<view::SharedEditor>(editor_)),
      report_(std::move(report)),
      idle_(editor_->revision(), IdleSave::Clock::now()) {
  // A run whose result could not be saved is refused before it starts.
  if (!options.save.empty()) checkSaveTarget(options.save);
  if (!options.log.empty()) {
    // The path is UTF-8; on Windows a narrow name would be read in the ANSI
    // code page.
    log_.open(std::filesystem::path(std::u8string(options.log.begin(), options.log.end())),
              std::ios::out | std::ios::trunc);
    if (!log_)
      throw std::runtime_error(options.log +
                               ": cannot write the call log: " + std::strerror(errno));
    // Flushed per line: with --exit-at the process ends without unwinding.
    editor_->setLogSink([this](const std::string& line) { log_ << line << std::endl; });
  }
  editor_->setFailAt(options.failAt);
  editor_->setExitAt(options.exitAt);
  if (!options.save.empty()) saver_.emplace(*editor_, options.save, system);
}

void ServedLevel::saveInTheBackground() {
  if (!saver_ || background_) return;
  background_.emplace([this](const Editor& copy) {
    const std::lock_guard serial(saveMutex_);
    write([&] { saver_->write(copy); });
  });
  ticks_.emplace([this] { saveWhenIdle(); });
}

ServedLevel::~ServedLevel() {
  ticks_.reset();
  background_.reset();
}

void ServedLevel::saveChanges() {
  if (!saver_) return;
  std::shared_ptr<const Editor> copy;
  bool noRoom = false;
  {
    const auto level = shared_->lock();
    try {
      copy = saver_->takeChanges();
    } catch (const std::bad_alloc&) {
      noRoom = true;
    }
  }
  // No room for a copy: the level itself is written, here and now.
  if (noRoom) {
    saveNow();
  } else if (copy && background_) {
    background_->post(std::move(copy));
  } else if (copy) {
    const std::lock_guard serial(saveMutex_);
    write([&] { saver_->write(*copy); });
  }
}

void ServedLevel::saveWhenIdle() {
  if (!saver_) return;
  std::uint64_t revision = 0;
  {
    const auto level = shared_->lock();
    revision = editor_->revision();
  }
  if (idle_.due(revision, IdleSave::Clock::now())) saveChanges();
}

bool ServedLevel::saveFinal() {
  ticks_.reset();
  background_.reset();  // writes what it still holds
  return saveNow();
}

bool ServedLevel::saveNow() {
  if (!saver_) return true;
  const std::lock_guard serial(saveMutex_);
  const auto level = shared_->lock();
  write([&] { saver_->saveFinal(); });
  return !saveFailed_;
}

void ServedLevel::write(const std::function<void()>& save) {
  std::string failure;
  try {
    save();
  } catch (const std::bad_alloc&) {
    failure = saver_->path() + ": cannot save: out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  saveFailed_ = !failure.empty();
  // A disk that stays full fails every save alike: said once, and once
  // more when the level is on disk again.
  if (failure.empty() && !lastFailure_.empty()) {
    report(saver_->path() + ": saved again");
  } else if (failure != lastFailure_ && !failure.empty()) {
    report(failure);
  }
  lastFailure_ = std::move(failure);
}

void ServedLevel::report(const std::string& line) {
  if (report_) {
    report_("jedsim: " + line);
  } else {
    std::cerr << "jedsim: " << line << std::endl;
  }
}

}  // namespace jedsim
