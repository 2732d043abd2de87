// What a window of the launcher does with an address it is asked to show: the one rule of both builds. Each
// platform gathers the facts of a request (what kind it is, whether the user asked for it, whether the user's
// gesture already opened a window) and acts on the verdict; a loopback listener's owner is asked only when
// the verdict depends on it.
#pragma once

#include <functional>
#include <string>

#include "addresses.h"
#include "listeners.h"

namespace lumenfold {

enum class Request {
  kNewWindow,  // a link's target, window.open, "Open Link in New Window"
  kNavigate,   // a page load in the window itself: a click, a script, a redirect, a form, a frame
  kOpenLink,   // the context menu's "Open Link": the user's own click, as the menu names it
  kResource,   // what a page fetches without leaving it: an image, a script, a fetch, a worker, a beacon
};

struct NavigationFacts {
  Request request;
  std::string address;
  // The app's page (http://127.0.0.1:PORT/).
  std::string app_address;
  // A click, key or menu item of the user's started it; a script or redirect of the page did not.
  bool by_user = false;
  // The user's gesture that started this request has already opened a window.
  bool gesture_spent = false;
};

enum class Action {
  kLoad,           // the window loads it (a new window of the launcher, for kNewWindow; sent, for kResource)
  kOpenOutside,    // handed to the user's program for it, after a question where the destination says so
  kRefuseForeign,  // a listener on this machine that is not the user's own: not loaded (not sent, for
                   // kResource), and a window that was sent there says why
  kIgnore,         // nothing opens, and nothing needs saying
};

struct Verdict {
  Action action;
  Destination destination;
};

// True when the program listening on port of this machine, for connections to name, may be shown as a page
// of the app: the host's own rule (discovery.h, loopback_listener_answers).
using ListenerCheck = std::function<bool(int port, LoopbackName name)>;

Verdict navigation_verdict(const NavigationFacts& facts, const ListenerCheck& listener_is_the_users);

// The port of an http or https address whose host is this machine by its loopback name (127.0.0.1,
// localhost, [::1], 0.0.0.0), the scheme's default filled in; 0 for any other address.
int loopback_port(const std::string& address);

// Which loopback addresses such an address's connection may go to: ::1 for [::1], both for localhost,
// 127.0.0.1 otherwise.
LoopbackName loopback_name(const std::string& address);

// The longest address the launcher hands to another program after asking: the question shows it whole.
inline constexpr size_t kLongestAskedAddress = 2048;

// The question before an address goes to a program the launcher does not know; it names the whole address.
std::string outside_question(const std::string& address);

// One of the browser texts with a single %s, value in its place.
std::string filled(const char* text, const std::string& value);

}  // namespace lumenfold
