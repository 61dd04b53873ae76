/*
 * Runs a private X server as a child process and holds one Xlib connection to it. The constructor
 * starts the server, reads its display number from standard output and connects; the other methods
 * use that connection without checking it, so up() must be true before they are called.
 */
#include "tests/e2e/PrivateDisplay.h"

#include <QByteArray>
#include <QStringList>

// After Qt's headers: Xlib defines names they use.
#include <X11/Xlib.h>

namespace e2e {
namespace {

constexpr int kPatienceMs = 20000;

}  // namespace

PrivateDisplay::PrivateDisplay() {
  // The server writes its display number once it takes connections.
  xvfb_.start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp"), QStringLiteral("-r")});
  // Leaving early keeps display_ null, which is how up() reports the failure.
  if (!xvfb_.waitForStarted(kPatienceMs)) return;
  QByteArray out;
  // The number may arrive in pieces; only the line break shows it is whole. "99\n" becomes ":99".
  for (int waited = 0; waited < kPatienceMs && !out.contains('\n'); waited += 20) {
    xvfb_.waitForReadyRead(20);
    out += xvfb_.readAllStandardOutput();
  }
  if (out.contains('\n')) name_ = ":" + out.trimmed().toStdString();
  if (!name_.empty()) display_ = XOpenDisplay(name_.c_str());
}

PrivateDisplay::~PrivateDisplay() {
  if (display_) XCloseDisplay(display_);
  xvfb_.terminate();
  if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
  xvfb_.waitForFinished(5000);
}

unsigned long PrivateDisplay::find(const std::string& title) const {
  // With no window manager to reparent them, top-level windows are direct children of the root, so
  // one level is enough.
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(display_, children[i], &name) && name && title == name &&
        XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  // Xlib allocated the list, and each name above, for the caller to free.
  if (children) XFree(children);
  return found;
}

std::pair<int, int> PrivateDisplay::onScreen(unsigned long window, int x, int y) const {
  int sx = 0, sy = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &sx, &sy, &child);
  return {sx, sy};
}

void PrivateDisplay::requestClose(unsigned long window) const {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &e);
  // XSendEvent only queues the request; the flush sends it now.
  XFlush(display_);
}

}  // namespace e2e
