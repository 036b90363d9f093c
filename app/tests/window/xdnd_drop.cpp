/*
 * Plays the source side of an XDND drag-and-drop on its own X connection. drop_file makes a hidden
 * 1x1 source window, takes a server timestamp from a dummy property change, owns XdndSelection,
 * and picks the topmost XdndAware window under the point with target_at. It then sends Enter and
 * two Positions, followed by Drop if the last Status accepted, or Leave otherwise. Between
 * messages, wait_for pumps events, answering the target's text/uri-list selection requests with
 * the URI, until the expected reply comes or 10 seconds pass.
 */
#include "xdnd_drop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <functional>

namespace window_test {

namespace {

// With only_if_exists False, missing atoms are created, so every member is valid on this
// connection.
struct Atoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, action_copy, uri_list;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        action_copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

bool is_aware(Display* d, Window w, const Atoms& atoms) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Only the property's presence is checked, so one unit is enough and the declared version is
  // ignored.
  bool aware = XGetWindowProperty(d, w, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success &&
               type != None;
  if (data) XFree(data);
  return aware;
}

// The mapped top-level window under (x, y) that declares XdndAware.
Window target_at(Display* d, int x, int y, const Atoms& atoms) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  Window found = None;
  // If the query fails, count stays 0 and the loop does nothing, so the result is None.
  XQueryTree(d, root, &root, &parent, &children, &count);
  // The loop runs from the top of the stacking order down. An unaware window on top is passed
  // over, so an aware window beneath it can still be chosen.
  for (unsigned i = count; i-- > 0 && found == None;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    // The rectangle is half-open: x = 0 with a width of 1920 covers columns 0 to 1919.
    if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height) continue;
    if (is_aware(d, children[i], atoms)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  long data[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(d, target, False, NoEventMask, &event);
  // XFlush sends the message without waiting for the server, unlike XSync.
  XFlush(d);
}

// Handles events until `done` holds for one, answering selection requests on the way.
bool wait_for(Display* d, const std::string& uri, const Atoms& atoms, const std::function<bool(const XEvent&)>& done) {
  // The 10-second limit applies to each call, so a full drop can take several such waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!XPending(d)) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      // Poll wakes early when the connection becomes readable, and otherwise retries every 100 ms
      // until the deadline.
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    // The target may fetch the data while the drag is still under way, so requests are answered
    // here or it would stall waiting for them.
    if (event.type == SelectionRequest) {
      const auto& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      // A property of None refuses the request, which is the answer for any target other than
      // text/uri-list.
      reply.xselection.property = None;
      if (request.target == atoms.uri_list) {
        // A requestor that passes no property gets the data in a property named after the target,
        // as ICCCM allows.
        Atom property = request.property ? request.property : request.target;
        XChangeProperty(d, request.requestor, property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
        reply.xselection.property = property;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, &reply);
      XFlush(d);
      continue;
    }
    // Events that are neither selection requests nor the awaited reply are dropped.
    if (done(event)) return true;
  }
  return false;
}

}  // namespace

std::string drop_file(const std::string& display, int x, int y, const std::string& file_uri) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return "cannot open display " + display;
  Atoms atoms(d);
  std::string failure;
  // XCreateSimpleWindow does not map the window, so it never appears and cannot take drops itself.
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // A server timestamp, from the property change it reports.
  XSelectInput(d, source, PropertyChangeMask);
  // A zero-length append changes nothing, but it still produces a PropertyNotify carrying the
  // server's time, and XWindowEvent blocks until that event arrives.
  XChangeProperty(d, source, atoms.selection, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent stamp;
  XWindowEvent(d, source, PropertyChangeMask, &stamp);
  const long now = static_cast<long>(stamp.xproperty.time);
  XSetSelectionOwner(d, atoms.selection, source, static_cast<Time>(now));
  Window target = target_at(d, x, y, atoms);
  // text/uri-list ends each line with CRLF.
  const std::string uri = file_uri + "\r\n";
  auto message_for_source = [&](Atom type) {
    return [&, type](const XEvent& e) {
      return e.type == ClientMessage && e.xclient.window == source && e.xclient.message_type == type;
    };
  };
  if (target == None) {
    failure = "no window takes drops at that point";
  } else {
    // The top byte of l[1] carries protocol version 5, and bit 0 is left clear because the only
    // type is given inline in l[2].
    send(d, target, atoms.enter, static_cast<long>(source), 5L << 24, static_cast<long>(atoms.uri_list), 0, 0);
    // The page answers the first move asynchronously; the answer to a second
    // move carries the page's own decision.
    XEvent status{};
    bool answered = true;
    // The loop stops early if a move gets no Status, so the second Position is not sent.
    for (int move = 0; move < 2 && answered; ++move) {
      // l[2] packs the root coordinates as x << 16 | y. The second move is one pixel to the right,
      // so the target sees a change.
      send(d, target, atoms.position, static_cast<long>(source), 0, (static_cast<long>(x + move) << 16) | y, now,
           static_cast<long>(atoms.action_copy));
      answered = wait_for(d, uri, atoms, [&](const XEvent& e) {
        if (!message_for_source(atoms.status)(e)) return false;
        status = e;
        return true;
      });
    }
    if (!answered) {
      failure = "the window did not answer the drag";
    } else if (!(status.xclient.data.l[1] & 1)) {
      // Leave ends the drag on the target's side before the refusal is reported.
      send(d, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
      failure = "the window refused the drop";
    } else {
      send(d, target, atoms.drop, static_cast<long>(source), 0, now, 0, 0);
      if (!wait_for(d, uri, atoms, message_for_source(atoms.finished))) failure = "the window did not finish the drop";
    }
  }
  // Every path that opened the display reaches this cleanup.
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return failure;
}

}  // namespace window_test
