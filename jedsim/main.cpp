// jedsim: the stand-in editor as a program. Loads a level, serves "JED.App"
// to other processes of this user until SIGINT, SIGTERM or SIGHUP, and saves
// the level once it has stood still for a moment after a change, when a
// client that changed it goes away, and at the end.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/Server.h"
#include "jedsim/Options.h"
#include "jedsim/ServedLevel.h"
#include "jedsim/view/RunViewer.h"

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

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseCommandLine(argc, argv);
  if (!options) return 2;

  // Until the level is loaded a signal ends the program as usual: there is
  // nothing to save yet.
  std::optional<jedsim::ServedLevel> level;
  try {
    level.emplace(*options);
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << "\n";
    return 2;
  }
  // Before any thread exists, so every thread inherits the mask.
  const sigset_t stopSignals = SignalStopper::blockStopSignals();
  signal(SIGPIPE, SIG_IGN);
  // The window's thread and the saves read the level while the server's
  // thread changes it: every call goes through the shared editor's lock.
  level->saveInTheBackground();

  ipc::ServerOptions serverOptions;
  serverOptions.directory = options->registry;
  ipc::Server server(serverOptions, [&level] { return level->shared()->application(); });
  server.onDisconnect([&level](const ipc::Disconnect& d) {
    if (d.dropped)
      std::cerr << "jedsim: connection " << d.connection << " dropped: " << d.reason << std::endl;
    level->saveChanges();
  });
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << "\n";
    return 1;
  }
  // Scripts wait for this line before they start the tool.
  std::cout << "jedsim: serving JED.App at " << server.socketPath() << std::endl;

  {
    std::function<int()> lastResort;
    if (options->view) lastResort = [&level] { return level->saveNow() ? 0 : 1; };
    SignalStopper stopper(stopSignals, server, lastResort);
    try {
      if (options->view) {
        jedsim::view::runViewer(
            argc, argv, level->shared(), QString::fromStdString(options->level),
            [&server] { server.run(); }, [&server] { server.stop(); });
      } else {
        server.run();
      }
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      level->saveFinal();
      return 1;
    }
  }
  // The serving thread has ended: nothing else touches the level now.
  return level->saveFinal() ? 0 : 1;
}
