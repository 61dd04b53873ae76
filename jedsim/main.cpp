// jedsim: the stand-in editor as a program. Loads a level, serves "JED.App"
// to other processes of this user until SIGINT, SIGTERM or SIGHUP, and saves
// the level once it has stood still for a moment after a change, when a
// client that changed it goes away, and at the end.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/Server.h"
#include "jedsim/Editor.h"
#include "jedsim/IdleSave.h"
#include "jedsim/LevelFile.h"
#include "jedsim/LevelSaver.h"
#include "jedsim/Options.h"
#include "jedsim/view/RunViewer.h"
#include "jedsim/view/SharedEditor.h"

namespace {

// Empty optional after printing why, for a command line that cannot run.
std::optional<jedsim::Options> parseCommandLine(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = jedsim::parseOptions(args, error);
  if (options && options->help) {
    std::cout << "usage: jedsim " << jedsim::kOptionsUsage;
    std::exit(0);
  }
  if (!options) std::cerr << "jedsim: " << error << "\nusage: jedsim " << jedsim::kOptionsUsage;
  return options;
}

// The signals that end the program (Ctrl+C, kill, the terminal closing) are
// blocked in every thread and taken by one waiting thread, which stops the
// server from ordinary code. Should the program not reach its end within a
// grace period after that (a window that no longer answers), the waiting
// thread makes the final save itself and ends the process.
class SignalStopper {
 public:
  static constexpr std::chrono::seconds kGrace{5};

  static sigset_t blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
  }

  // lastResort saves and answers the exit code; empty for none.
  SignalStopper(sigset_t set, ipc::Server& server, std::function<int()> lastResort)
      : thread_([this, set, &server, lastResort = std::move(lastResort)] {
          int sig = 0;
          sigwait(&set, &sig);
          std::unique_lock lock(mutex_);
          if (done_) return;
          server.stop();
          if (cv_.wait_for(lock, kGrace, [this] { return done_; }) || !lastResort) return;
          std::cerr << "jedsim: the window did not close; saving and ending\n";
          std::_Exit(lastResort());
        }) {}

  ~SignalStopper() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    // The server may have stopped on its own; wake the waiting thread.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A thread of its own, run until finish(): the stop flag, the wake-up and
// the join that the background jobs share. A job starts thread_ last in its
// constructor and calls finish() in its destructor.
class BackgroundThread {
 public:
  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Raises the stop flag, wakes the thread and waits for it to end.
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 protected:
  ~BackgroundThread() = default;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// A thread that writes copies of the level as they are posted, the latest
// first: a copy still waiting when a newer one comes is dropped. Its
// finish() writes what is still waiting first.
class BackgroundSaves : public BackgroundThread {
 public:
  explicit BackgroundSaves(std::function<void(const jedsim::Editor&)> write)
      : write_(std::move(write)) {
    thread_ = std::thread([this] { run(); });
  }
  ~BackgroundSaves() { finish(); }

  void post(std::shared_ptr<const jedsim::Editor> copy) {
    {
      const std::lock_guard lock(mutex_);
      pending_ = std::move(copy);
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::shared_ptr<const jedsim::Editor> copy;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;
        copy = std::move(pending_);
      }
      write_(*copy);
    }
  }

  std::function<void(const jedsim::Editor&)> write_;
  std::shared_ptr<const jedsim::Editor> pending_;
};

// A thread that looks at the level every tick and offers a save when it has
// stood still for a while: a client that holds on (or hangs, or was killed
// in a way the socket has not told yet) does not keep its work unsaved.
class IdleSaves : public BackgroundThread {
 public:
  IdleSaves(std::function<std::uint64_t()> revision, std::function<void()> save)
      : revision_(std::move(revision)), save_(std::move(save)) {
    thread_ = std::thread([this] { run(); });
  }
  ~IdleSaves() { finish(); }

 private:
  void run() {
    jedsim::IdleSave schedule(revision_(), jedsim::IdleSave::Clock::now());
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, jedsim::IdleSave::kTick, [this] { return stopping_; })) {
      lock.unlock();
      if (schedule.due(revision_(), jedsim::IdleSave::Clock::now())) save_();
      lock.lock();
    }
  }

  std::function<std::uint64_t()> revision_;
  std::function<void()> save_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseCommandLine(argc, argv);
  if (!options) return 2;

  // Until the level is loaded a signal ends the program as usual: there is
  // nothing to save yet.
  std::shared_ptr<jedsim::Editor> editor;
  try {
    editor = jedsim::Editor::load(options->level);
  } catch (const std::bad_alloc&) {
    std::cerr << "jedsim: " << options->level << ": cannot load: out of memory\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << "\n";
    return 2;
  }

  // A run whose result could not be saved is refused before it starts.
  if (!options->save.empty()) {
    try {
      jedsim::checkSaveTarget(options->save);
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      return 2;
    }
  }

  // Before any thread exists, so every thread inherits the mask.
  const sigset_t stopSignals = SignalStopper::blockStopSignals();
  signal(SIGPIPE, SIG_IGN);

  std::ofstream log;
  if (!options->log.empty()) {
    log.open(options->log, std::ios::out | std::ios::trunc);
    if (!log) {
      std::cerr << "jedsim: " << options->log
                << ": cannot write the call log: " << std::strerror(errno) << "\n";
      return 2;
    }
    // Flushed per line: with --exit-at the process ends without unwinding.
    editor->setLogSink([&log](const std::string& line) { log << line << std::endl; });
  }
  editor->setFailAt(options->failAt);
  editor->setExitAt(options->exitAt);

  // The window's thread and the idle saves read the level while the
  // server's thread changes it: every call goes through the shared editor's
  // lock.
  const auto shared = std::make_shared<jedsim::view::SharedEditor>(editor);

  // Saves are made one at a time, with the level held still, and a failed
  // one is reported and leaves the level unsaved in memory, so the next save
  // writes it.
  std::optional<jedsim::LevelSaver> saver;
  if (!options->save.empty()) saver.emplace(*editor, options->save);
  std::mutex saveMutex;
  std::atomic<bool> saveFailed{false};
  auto reported = [&](const auto& write) {
    try {
      write();
      saveFailed = false;
    } catch (const std::bad_alloc&) {
      std::cerr << "jedsim: " << saver->path() << ": cannot save: out of memory\n";
      saveFailed = true;
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      saveFailed = true;
    }
  };
  // The level as it stands, on this thread (the last save; also when there
  // is no room for a copy): written when it differs from the file or when
  // nothing was written yet.
  auto saveNow = [&] {
    if (!saver) return;
    const std::lock_guard serial(saveMutex);
    const auto level = shared->lock();
    reported([&] { saver->saveFinal(); });
  };
  // What a client changed is written by a thread of its own once the client
  // has gone: the other clients wait only for a copy of the level.
  BackgroundSaves background([&](const jedsim::Editor& copy) {
    const std::lock_guard serial(saveMutex);
    reported([&] { saver->write(copy); });
  });
  auto saveChanges = [&] {
    if (!saver) return;
    std::shared_ptr<const jedsim::Editor> copy;
    bool noRoom = false;
    {
      const auto level = shared->lock();
      try {
        copy = saver->takeChanges();
      } catch (const std::bad_alloc&) {
        noRoom = true;
      }
    }
    // No room for a copy: the level itself is written, here and now.
    if (noRoom) saveNow();
    if (copy) background.post(std::move(copy));
  };

  ipc::ServerOptions serverOptions;
  serverOptions.directory = options->registry;
  ipc::Server server(serverOptions, [&shared] { return shared->application(); });
  server.onDisconnect([&](const ipc::Disconnect& d) {
    if (d.dropped)
      std::cerr << "jedsim: connection " << d.connection << " dropped: " << d.reason << std::endl;
    saveChanges();
  });
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << "\n";
    return 1;
  }
  // Scripts wait for this line before they start the tool.
  std::cout << "jedsim: serving JED.App at " << server.socketPath() << std::endl;

  std::optional<IdleSaves> idle;
  if (saver)
    idle.emplace(
        [&shared, &editor] {
          const auto level = shared->lock();
          return editor->revision();
        },
        saveChanges);
  {
    std::function<int()> lastResort;
    if (options->view)
      lastResort = [&] {
        saveNow();
        return saveFailed ? 1 : 0;
      };
    SignalStopper stopper(stopSignals, server, lastResort);
    try {
      if (options->view) {
        jedsim::view::runViewer(
            argc, argv, shared, QString::fromStdString(options->level), [&server] { server.run(); },
            [&server] { server.stop(); });
      } else {
        server.run();
      }
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      if (idle) idle->finish();
      background.finish();
      saveNow();
      return 1;
    }
  }
  // The serving thread has ended: nothing else touches the level now.
  if (idle) idle->finish();
  background.finish();
  saveNow();
  return saveFailed ? 1 : 0;
}
