#pragma once
// Finding a program's top-level window on the X server, for the benches that start windows and watch them.
// Included after the hub's headers: Xlib defines macros such as Status.
#include <optional>

#include <sys/types.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace bench {
// Windows come and go while a bench looks; an error about one that went is no failure.
inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

inline std::optional<pid_t> window_pid(Display* display, Window window) {
  static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
          Success ||
      data == nullptr)
    return std::nullopt;
  std::optional<pid_t> pid;
  if (items == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

// The mapped top-level window of `pid` (at least 200 px each way, so no tooltip or splash counts), if any.
inline std::optional<Window> mapped_window_of(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.width < 200 || attributes.height < 200) continue;
    if (window_pid(display, children[i]) == pid) found = children[i];
  }
  if (children) XFree(children);
  return found;
}
}  // namespace bench
