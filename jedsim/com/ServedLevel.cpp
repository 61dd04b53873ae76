/*
 * Ties one loaded editor to its clients and its output file. The constructor loads the level and
 * prepares saver and log before any client exists; connect then hands out an application object
 * with a session whose end triggers a save. Session ends, idle ticks and destruction all go
 * through save, which turns standard exceptions into a message and a false result.
 */
#include "jedsim/com/ServedLevel.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "jedsim/LevelFile.h"

namespace jedsim::com {

std::shared_ptr<ServedLevel> ServedLevel::open(const Options& options) {
  return std::shared_ptr<ServedLevel>(new ServedLevel(options));
}

// idle_ starts from the loaded editor's revision, so editor_ must stay declared before it.
ServedLevel::ServedLevel(const Options& options)
    : options_(options),
      editor_(Editor::load(options.level)),
      idle_(editor_->revision(), IdleSave::Clock::now()) {
  // A run whose result could not be saved is refused before it starts.
  if (!options_.save.empty()) {
    checkSaveTarget(options_.save);
    saver_.emplace(*editor_, options_.save);
  }
  if (!options_.log.empty()) {
    // The path is UTF-8; a narrow name would be read in the ANSI code page.
    log_.open(std::filesystem::path(std::u8string(options_.log.begin(), options_.log.end())),
              std::ios::out | std::ios::trunc);
    if (!log_) throw std::runtime_error(options_.log + ": cannot write the call log");
    // Flushed per line: with --exit-at the process ends without unwinding.
    editor_->setLogSink([this](const std::string& line) { log_ << line << std::endl; });
  }
  editor_->setFailAt(options_.failAt);
  editor_->setExitAt(options_.exitAt);
}

void ServedLevel::setClientHooks(std::function<void()> arrived, std::function<void()> gone) {
  arrived_ = std::move(arrived);
  gone_ = std::move(gone);
}

Connection ServedLevel::connect() {
  auto self = shared_from_this();
  // The captured pointer keeps the level alive as long as the session's callback; saving comes
  // before gone_, which may tell the server to stop.
  Connection c{editor_->application(), std::make_shared<Session>([self] {
                 self->save();
                 if (self->gone_) self->gone_();
               })};
  if (arrived_) arrived_();
  return c;
}

ServedLevel::~ServedLevel() {
  save(true);
}

void ServedLevel::saveWhenIdle() {
  if (saver_ && idle_.due(editor_->revision(), IdleSave::Clock::now())) save();
}

bool ServedLevel::save(bool final) {
  if (!saver_) return true;
  try {
    // Unless final, an unchanged level has nothing to take, so no write happens and the result is
    // still true.
    if (final) {
      saver_->saveFinal();
    } else if (const auto changed = saver_->takeChanges()) {
      saver_->write(*changed);
    }
    saveFailed_ = false;
    return true;
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << std::endl;
    saveFailed_ = true;
    return false;
  }
}

}  // namespace jedsim::com
