/*
 * Starts a private Xvfb server as a child process, then finds, watches and drives its windows over
 * an Xlib connection. Queries look at the root's children, and the title search goes a few levels
 * deeper. A window can vanish between two requests, so failed requests are ignored and read as
 * "not there". Waits poll until a time limit, and many methods sync first so that the server has
 * handled what was sent before. watch_maps has to run before next_map, which reads the events it
 * asks for and keeps window positions in placed_ from one call to the next.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "colours.h"

namespace e2e {

namespace {

// The class keeps its connection as a void*, so its header needs no Xlib; the methods get the real
// type back here.
Display* as_display(void* display) {
  return static_cast<Display*>(display);
}

// Windows come and go under the tests' feet; a request about one that is gone is no reason to stop.
int ignore_errors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the process. With this one the failed call just returns zero
  // or null, which the callers test for.
  return 0;
}

void pause_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME, which XFetchName reads. A
// window with neither gives an empty title.
std::string title_of(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in units of four bytes, so at most 4096 bytes of a title are read.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// True when the top-level window with these attributes lies at least partly on the screen, where a person can
// see it: a mapped window can also lie wholly off it.
bool on_screen(Display* display, const XWindowAttributes& attributes) {
  const int screen = DefaultScreen(display);
  // On a screen 1600 wide, a window at x = 1599 still shows one column and one at 1600 none; 200
  // wide at x = -200 it ends at 0 and is off too.
  return attributes.x < DisplayWidth(display, screen) && attributes.y < DisplayHeight(display, screen) &&
         attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0;
}

// Top-level windows are the root's children; with no window manager they are the clients themselves, and a
// reparenting one (Wine's desktop, say) puts the client one level down.
void collect(Display* display, Window window, int depth, const std::string& title, bool off_screen_too,
             std::vector<WindowInfo>& out) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  // Fails when the window has gone since its parent was listed; its branch then adds nothing.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Positions are relative to the parent, so the screen test holds only for the root's own
    // children, at depth 0. Skipping a window that is not viewable loses nothing below it, since
    // its descendants cannot be viewable either.
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
        (depth == 0 && !off_screen_too && !on_screen(display, attributes)))
      continue;
    // A match is not searched further, so a frame with the same title as its client counts once,
    // as the frame. Depths 0 to 2 are looked at, three levels in all.
    if (title_of(display, children[i]) == title)
      out.push_back({children[i], attributes.width, attributes.height});
    else if (depth < 2)
      collect(display, children[i], depth + 1, title, off_screen_too, out);
  }
  if (children) XFree(children);
}

}  // namespace

// The child reports its display number through a pipe, and the constructor returns only once the
// number is there, so display() is then ready for use.
Xvfb::Xvfb(const std::string& screen) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(pipe_fds[0]);
    // The child inherits the pipe's write end across exec under the same descriptor number, so
    // passing that number as text is enough.
    const std::string fd = std::to_string(pipe_fds[1]);
    // No reset when the last client leaves, as on a desktop: a reset refuses connections while it runs, and
    // the next test's first connection may come just then.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-dpi", "96", "-noreset", static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and the buffered output copied
    // from the parent.
    _exit(127);
  }
  // Without this the parent would itself hold the pipe open, and the read below would never end if
  // Xvfb died without writing.
  close(pipe_fds[1]);
  // Xvfb writes the number and its line end separately; closing the pipe between the two would stop it.
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(pipe_fds[0]);
  // The pipe ended before a digit came. Otherwise "7" and a line end give ":7".
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
}

// Waits until the server has ended, which leaves no zombie. Destroy the X11 objects connected to
// it first: Xlib ends the process when it loses its server.
Xvfb::~Xvfb() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

X11::X11(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + display);
  // The handler belongs to the whole process, not to this connection.
  XSetErrorHandler(ignore_errors);
}

X11::~X11() {
  XCloseDisplay(as_display(display_));
}

std::vector<WindowInfo> X11::windows_titled(const std::string& title, bool off_screen_too) {
  Display* display = as_display(display_);
  std::vector<WindowInfo> found;
  // False keeps the queued events, which next_map still needs.
  XSync(display, False);
  collect(display, DefaultRootWindow(display), 0, title, off_screen_too, found);
  return found;
}

// Returns a window with id 0 when the time runs out. No window has the id 0, so the default for
// except leaves none out.
WindowInfo X11::wait_for_window(const std::string& title, int timeout_ms, unsigned long except) {
  // Counts the sleeps, not the time the queries take, so the real wait can be longer. A limit of
  // 100 gives three looks, at 0, 50 and 100; a limit of 0 still gives one.
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    for (const WindowInfo& window : windows_titled(title))
      if (window.id != except) return window;
    pause_ms(50);
  }
  return {};
}

bool X11::wait_until_gone(unsigned long window, int timeout_ms) {
  Display* display = as_display(display_);
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    XSync(display, False);
    XWindowAttributes attributes;
    // A destroyed window fails the query, and one merely unmapped is no longer viewable; both
    // count as gone.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
      return true;
    pause_ms(50);
  }
  return false;
}

void X11::request_close(unsigned long window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes the server read the data as the l array filled in below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty mask the event goes to the client that created the window, whatever events it
  // selected. This only asks: use wait_until_gone to learn whether the window closed.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

void X11::press_return(unsigned long window) {
  Display* display = as_display(display_);
  // Fake keys go to whichever window has the focus, so the focus comes first, with a moment for
  // the program to take note. The window must be viewable, or the server refuses and the focus
  // stays where it was.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  pause_ms(100);
  const KeyCode key = XKeysymToKeycode(display, XK_Return);
  // The last argument is a delay, and CurrentTime is 0, so the key is pressed at once. The release
  // has to follow, or the key would stay down.
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XSync(display, False);
}

void X11::press_chord(unsigned long window, const std::vector<unsigned long>& keysyms) {
  Display* display = as_display(display_);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  pause_ms(100);
  // Pressed in the order given and released in reverse: Alt_L and r go Alt down, r down, r up, Alt
  // up, so the modifier is held throughout. A keysym gives only its key, so a capital letter needs
  // a Shift key in the list.
  for (unsigned long keysym : keysyms) XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, 0);
  for (auto key = keysyms.rbegin(); key != keysyms.rend(); ++key)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
  XSync(display, False);
}

unsigned long X11::cover_screen(unsigned long colour) {
  Display* display = as_display(display_);
  const int screen = DefaultScreen(display);
  // The test servers' screens are TrueColor, 8 bits a channel: the pixel is the colour.
  const Window cover =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                          DisplayHeight(display, screen), 0, 0, colour);
  // The server paints a window's background itself, so the cover needs no event handling to show
  // its colour.
  XMapRaised(display, cover);
  XSync(display, False);
  return cover;
}

void X11::watch_maps() {
  Display* display = as_display(display_);
  // This mask on the root reports its direct children being created, moved, resized and mapped.
  // Call it before starting the program under test; windows mapped earlier are not reported.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
}

// Events are used up as they are read: a window passed over as too small or off the screen does
// not come back in a later call with lower limits.
MappedWindow X11::next_map(int min_width, int min_height, int timeout_ms) {
  Display* display = as_display(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // XNextEvent blocks on an empty queue and would overrun the deadline, so it is called only
    // when an event is waiting.
    if (!XPending(display)) {
      pause_ms(1);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      const XCreateWindowEvent& created = event.xcreatewindow;
      // Events come in order, so at a MapNotify this holds the last place known before the map. A
      // window id used again is overwritten by its new CreateNotify.
      placed_[created.window] = {created.x, created.y, created.width, created.height};
    } else if (event.type == ConfigureNotify) {
      const XConfigureEvent& moved = event.xconfigure;
      placed_[moved.window] = {moved.x, moved.y, moved.width, moved.height};
    }
    if (event.type != MapNotify) continue;
    XWindowAttributes attributes;
    // A window destroyed since it mapped is passed over.
    if (!XGetWindowAttributes(display, event.xmap.window, &attributes)) continue;
    const auto known = placed_.find(event.xmap.window);
    // Created at 300 x 200, resized to 640 x 480 and then mapped, a window counts as 640 x 480,
    // even if it has shrunk since. One with no recorded event keeps the queried values.
    if (known != placed_.end()) {
      attributes.x = known->second.x;
      attributes.y = known->second.y;
      attributes.width = known->second.width;
      attributes.height = known->second.height;
    }
    if (attributes.width >= min_width && attributes.height >= min_height && on_screen(display, attributes)) {
      MappedWindow mapped;
      mapped.id = event.xmap.window;
      mapped.width = attributes.width;
      mapped.height = attributes.height;
      mapped.override_redirect = event.xmap.override_redirect;
      return mapped;
    }
  }
  return {};
}

void X11::raise(unsigned long window) {
  Display* display = as_display(display_);
  XRaiseWindow(display, window);
  XSync(display, False);
}

bool X11::has_user_position(unsigned long window) {
  XSizeHints hints{};
  long supplied = 0;
  // The hints count only when the window has the property. A position chosen by the program alone
  // (PPosition) does not qualify.
  return XGetWMNormalHints(as_display(display_), window, &hints, &supplied) && (hints.flags & USPosition);
}

// Both must be direct children of the root; a client inside a window manager's frame is not found.
// False can therefore also mean that one is missing, not that lower is on top.
bool X11::is_above(unsigned long upper, unsigned long lower) {
  Display* display = as_display(display_);
  XSync(display, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  // Bottom to top.
  int upper_at = -1, lower_at = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  if (children) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

namespace {

// The first 32-bit item of the window's property of type type, or -1 when it has none.
long first_item(Display* display, unsigned long window, const char* property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  // Asks for one 32-bit item. Xlib hands such items over as longs, even where a long has 64 bits,
  // hence the cast to long*. A property of another type or format leaves -1.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      actual == type && format == 32 && count == 1)
    value = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return value;
}

}  // namespace

long X11::user_time(unsigned long window) {
  Display* display = as_display(display_);
  XSync(display, False);
  const long own = first_item(display, window, "_NET_WM_USER_TIME", XA_CARDINAL);
  const long time_window = first_item(display, window, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
  // The window's own time wins. A time_window of -1 means no such property and 0 names no window;
  // in both cases own, already -1, is the answer.
  if (own >= 0 || time_window <= 0) return own;
  return first_item(display, static_cast<unsigned long>(time_window), "_NET_WM_USER_TIME", XA_CARDINAL);
}

namespace {

// Calls each(x, y) for the dark pixels of the rectangle; false when the window cannot be read.
template <typename Each>
bool for_dark_pixels(Display* display, unsigned long window, int left, int top, int width, int height,
                     Each each) {
  // Null when the server refuses, as it can for a window that is not viewable or a rectangle
  // reaching past its edge.
  XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Takes the pixel as 0xRRGGBB: 0x336699 splits into 51, 102 and 153, which is not dark, as
      // one channel below 100 is not enough.
      const unsigned long red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
      // x and y count from the rectangle's corner, not the window's.
      if (red < 100 && green < 100 && blue < 100) each(x, y);
    }
  XDestroyImage(image);
  return true;
}

}  // namespace

int X11::dark_pixels(unsigned long window, int left, int top, int width, int height) {
  int count = 0;
  if (!for_dark_pixels(as_display(display_), window, left, top, width, height,
                       [&count](int, int) { ++count; }))
    return -1;
  return count;
}

int X11::leftmost_dark_column(unsigned long window, int left, int top, int width, int height) {
  int leftmost = -1;
  // Rows are scanned one after another, so a later row can still move the result left: with left =
  // 10, x = 7 gives 17, then x = 3 gives 13. An unreadable window also ends as -1.
  for_dark_pixels(as_display(display_), window, left, top, width, height, [&leftmost, left](int x, int) {
    if (leftmost < 0 || left + x < leftmost) leftmost = left + x;
  });
  return leftmost;
}

WindowInfo X11::topmost_window(int min_width, int min_height) {
  Display* display = as_display(display_);
  XSync(display, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return {};
  // Keeps id 0 when no window qualifies, which callers test for.
  WindowInfo found;
  // Bottom to top: the last one that qualifies is the one on top.
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width >= min_width && attributes.height >= min_height && on_screen(display, attributes))
      found = {children[i], attributes.width, attributes.height};
  }
  if (children) XFree(children);
  return found;
}

double X11::share_of_colour(const WindowInfo& window, unsigned long colour, int step) {
  // A step of 0 would never move the loops below forward.
  if (window.width <= 0 || window.height <= 0 || step <= 0) return -1;
  XImage* image = XGetImage(as_display(display_), window.id, 0, 0, static_cast<unsigned>(window.width),
                            static_cast<unsigned>(window.height), AllPlanes, ZPixmap);
  if (!image) return -1;
  long matching = 0, looked = 0;
  // Starts half a step in, to centre the samples: step 4 looks at 2, 6, 10 and so on, which makes
  // 80 x 60 = 4800 samples for a window of 320 x 240.
  for (int y = step / 2; y < window.height; y += step)
    for (int x = step / 2; x < window.width; x += step, ++looked)
      matching += colour_near(XGetPixel(image, x, y), colour);
  XDestroyImage(image);
  // Nothing is looked at when a side is no longer than half a step, such as a width of 1 with step
  // 4; that gives -1, not a division by zero.
  return looked ? static_cast<double>(matching) / static_cast<double>(looked) : -1;
}

}  // namespace e2e
