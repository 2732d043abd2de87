// Where an address that a page asks for belongs: in a window of the app, or outside it, in the program the
// user has for it. The launcher hands only web and mail addresses to the system on its own; other schemes
// need the user's yes, and addresses no web page may open (files, scripts) go nowhere.
#pragma once

#include <string>

namespace lumenfold {

enum class Destination {
  kApp,          // a page of the app: same scheme, host and port as the app's page (or a blank page)
  kBrowser,      // another web address (http, https): the user's default browser
  kMailProgram,  // mailto: the user's mail program
  kAskFirst,     // another scheme: its program, once the user agrees
  kNowhere,      // file:, javascript:, data: and the like, or no address at all: nothing opens
};

// Where address goes, for an app whose page is app_address (http://127.0.0.1:PORT/).
Destination destination_of(const std::string& address, const std::string& app_address);

// "scheme://host:port" of an http or https address, the scheme's default port filled in; the address
// itself for any other.
std::string origin_of(const std::string& address);

}  // namespace lumenfold
