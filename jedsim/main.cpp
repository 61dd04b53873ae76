// jedsim: the stand-in editor as a program. Loads a level, serves "JED.App"
// to other processes of this user until SIGINT or SIGTERM, and saves the
// level whenever a client goes away and at the end.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/Server.h"
#include "jedsim/Editor.h"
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

// SIGINT and SIGTERM are blocked in every thread and taken by one waiting
// thread, which stops the server from ordinary code.
class SignalStopper {
 public:
  static sigset_t blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
  }

  SignalStopper(sigset_t set, ipc::Server& server)
      : thread_([set, &server] {
          int sig = 0;
          sigwait(&set, &sig);
          server.stop();
        }) {}

  ~SignalStopper() {
    // The server may have stopped on its own; wake the waiting thread.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseCommandLine(argc, argv);
  if (!options) return 2;

  // Before any thread exists, so every thread inherits the mask.
  const sigset_t stopSignals = SignalStopper::blockStopSignals();
  signal(SIGPIPE, SIG_IGN);

  std::shared_ptr<jedsim::Editor> editor;
  try {
    editor = jedsim::Editor::load(options->level);
  } catch (const std::exception& e) {
    std::cerr << "jedsim: " << e.what() << "\n";
    return 2;
  }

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

  bool saveFailed = false;
  auto save = [&] {
    if (options->save.empty()) return;
    try {
      editor->save(options->save);
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      saveFailed = true;
    }
  };

  // With a window, the window's thread reads the level while the server's
  // thread changes it: every call then goes through the shared editor's lock.
  std::shared_ptr<jedsim::view::SharedEditor> shared;
  if (options->view) shared = std::make_shared<jedsim::view::SharedEditor>(editor);

  ipc::ServerOptions serverOptions;
  serverOptions.directory = options->registry;
  ipc::Server server(serverOptions, [&editor, &shared] {
    return shared ? shared->application() : editor->application();
  });
  server.onDisconnect([&](const ipc::Disconnect& d) {
    if (d.dropped)
      std::cerr << "jedsim: connection " << d.connection << " dropped: " << d.reason << std::endl;
    if (!shared) return save();
    const auto lock = shared->lock();
    save();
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
    SignalStopper stopper(stopSignals, server);
    try {
      if (shared) {
        jedsim::view::runViewer(
            argc, argv, shared, QString::fromStdString(options->level), [&server] { server.run(); },
            [&server] { server.stop(); });
      } else {
        server.run();
      }
    } catch (const std::exception& e) {
      std::cerr << "jedsim: " << e.what() << "\n";
      save();
      return 1;
    }
  }
  // The serving thread has ended: nothing else touches the level now.
  save();
  return saveFailed ? 1 : 0;
}
