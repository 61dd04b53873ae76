#include "ui/Main.h"

#include <QApplication>

#include "engine/SharedState.h"
#include "host/Runtime.h"
#include "ipc/Client.h"
#include "ui/Brand.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtShell.h"
#include "ui/qt/QtView.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  host::Runtime runtime;
  runtime.initialize();
  // While the transport waits on the editor, the window still takes its
  // close request.
  ui::WaitingRelay waiting;
  // The editor runs as a process of its own and registers itself for us.
  runtime.addLocalServerLocator(ipc::localServerLocator());

  // The name only: a display name would be appended to every window title.
  QApplication::setApplicationName(QString::fromUtf8(ui::kApplicationTitle));

  engine::SharedState state;
  ui::QtDialogs dialogs;
  ui::DesktopShell shell;
  {
    ui::QtView view;
    ui::TForm1 Form1(state, runtime, dialogs, shell, view);
    waiting.attach(&Form1);
    Form1.FormCreate();
    if (!Form1.ending()) view.show();
    QApplication::exec();
    waiting.attach(nullptr);
  }
  // The window is gone; release the editor's object, then the runtime.
  state.HostApp.reset();
  runtime.shutdown();
  return 0;
}
