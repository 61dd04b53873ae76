// The Windows program: the Win32 view of the window, the editor reached
// through the platform's COM automation.
#include <windows.h>

#include "engine/SharedState.h"
#include "host/Runtime.h"
#include "host/com/ComErrors.h"
#include "host/com/ComSession.h"
#include "ui/Main.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32View.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The main thread's apartment outlives every object handle.
  host::com::Apartment apartment;
  // One editor for the whole run: once it is gone, its objects stay for the
  // process's end to reclaim.
  host::com::leaveObjectsOfAVanishedEditor();
  host::Runtime runtime;
  runtime.initialize();
  // While the platform starts the editor's server, the window still takes
  // its close request.
  ui::WaitingRelay waiting;
  runtime.addLocalServerLocator(host::com::classLocator(&waiting));

  engine::SharedState state;
  ui::win32::Win32Dialogs dialogs;
  ui::win32::Win32Shell shell;
  {
    ui::win32::Win32View view;
    // Boxes are modal to the window, even before it is first shown.
    dialogs.setOwner(view.window());
    shell.setOwner(view.window());
    ui::TForm1 Form1(state, runtime, dialogs, shell, view);
    // A close request while an editor call hangs ends the process there,
    // inside COM's wait loop: nothing is unwound through it. A close during
    // a run that is not hung stops it at the next item and ends here below,
    // letting go of the editor's objects and leaving the apartment.
    Form1.setEndNow([] { ExitProcess(0); });
    waiting.attach(&Form1);
    Form1.FormCreate();
    if (!Form1.ending()) view.show();
    view.run();
    waiting.attach(nullptr);
  }
  // The window is gone; release the editor's object, then the runtime.
  state.HostApp.reset();
  runtime.shutdown();
  return 0;
}
