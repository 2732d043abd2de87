#include "addresses.h"

#include <cctype>

namespace lumenfold {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The scheme of an absolute address, lower case; empty when there is none. A single letter is a Windows
// drive (C:\...), not a scheme.
std::string scheme_of(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(address[0])))
    return std::string();
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
  }
  return lower(address.substr(0, colon));
}

// "scheme://host:port" of a web address, with the scheme's default port filled in; empty when address is not
// an absolute http or https address.
std::string web_origin(const std::string& address) {
  const std::string scheme = scheme_of(address);
  if (scheme != "http" && scheme != "https") return std::string();
  const size_t start = scheme.size() + 1;
  if (address.compare(start, 2, "//") != 0) return std::string();
  const size_t authority_start = start + 2;
  const size_t authority_end = address.find_first_of("/?#\\", authority_start);
  std::string authority =
      address.substr(authority_start, authority_end == std::string::npos ? std::string::npos
                                                                         : authority_end - authority_start);
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  std::string port;
  const auto bracket = authority.find(']');
  const auto port_colon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
  if (port_colon != std::string::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty()) return std::string();
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
  while (port.size() > 1 && port[0] == '0') port.erase(0, 1);
  if (port.empty()) port = scheme == "http" ? "80" : "443";
  return scheme + "://" + lower(host) + ":" + port;
}

}  // namespace

Destination destination_of(const std::string& address, const std::string& app_address) {
  const std::string scheme = scheme_of(address);
  // A blank new window belongs to the page that opened it, which may write into it or send it on.
  if (address.empty() || lower(address) == "about:blank" || lower(address) == "about:srcdoc")
    return Destination::kApp;
  // An object address of the app (blob:http://127.0.0.1:PORT/...) belongs to the app too.
  if (scheme == "blob")
    return destination_of(address.substr(5), app_address) == Destination::kApp ? Destination::kApp
                                                                               : Destination::kNowhere;
  if (scheme == "http" || scheme == "https") {
    const std::string origin = web_origin(address);
    if (origin.empty()) return Destination::kNowhere;
    return origin == web_origin(app_address) ? Destination::kApp : Destination::kBrowser;
  }
  if (scheme == "mailto") return Destination::kMailProgram;
  if (scheme.empty() || scheme == "file" || scheme == "javascript" || scheme == "data" || scheme == "about" ||
      scheme == "view-source" || scheme == "vbscript")
    return Destination::kNowhere;
  return Destination::kAskFirst;
}

std::string origin_of(const std::string& address) {
  const std::string origin = web_origin(address);
  return origin.empty() ? address : origin;
}

}  // namespace lumenfold
