#include "navigation.h"

#include <cstdlib>

#include "texts.h"

namespace lumenfold {

namespace {

// Where the user's request goes once the app keeps it no longer: out, or nowhere. An address the question
// could not show whole is not offered.
Verdict leave_the_app(const std::string& address, Destination destination) {
  if (destination == Destination::kNowhere || destination == Destination::kApp)
    return {Action::kIgnore, destination};
  if (destination == Destination::kAskFirst && address.size() > kLongestAskedAddress)
    return {Action::kIgnore, destination};
  return {Action::kOpenOutside, destination};
}

// A request that the page makes by itself goes anywhere the engine lets it, except to a listener of this
// machine on another port than the app's that is not the user's own.
Verdict page_request(const NavigationFacts& facts, Destination destination,
                     const ListenerCheck& listener_is_the_users) {
  const int port = loopback_port(facts.address);
  if (port > 0 && destination != Destination::kApp &&
      !listener_is_the_users(port, loopback_name(facts.address)))
    return {Action::kRefuseForeign, destination};
  return {Action::kLoad, destination};
}

}  // namespace

LoopbackName loopback_name(const std::string& address) {
  const std::string origin = origin_of(address);
  const auto host_start = origin.find("://");
  const std::string host = host_start == std::string::npos ? std::string() : origin.substr(host_start + 3);
  if (host.rfind("[::1]", 0) == 0) return LoopbackName::kIpv6;
  if (host.rfind("localhost", 0) == 0) return LoopbackName::kEither;
  return LoopbackName::kIpv4;
}

int loopback_port(const std::string& address) {
  const std::string origin = origin_of(address);
  const auto host_start = origin.find("://");
  const auto port_colon = origin.rfind(':');
  if (origin.compare(0, 4, "http") != 0 || host_start == std::string::npos || port_colon <= host_start + 3)
    return 0;
  const std::string host = origin.substr(host_start + 3, port_colon - host_start - 3);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]" && host != "0.0.0.0") return 0;
  return std::atoi(origin.c_str() + port_colon + 1);
}

Verdict navigation_verdict(const NavigationFacts& facts, const ListenerCheck& listener_is_the_users) {
  const Destination destination = destination_of(facts.address, facts.app_address);
  switch (facts.request) {
    case Request::kNewWindow:
      // One window for each click or key of the user's, as a browser's pop-up blocker allows; none unasked.
      if (!facts.by_user || facts.gesture_spent) return {Action::kIgnore, destination};
      if (destination == Destination::kApp) return {Action::kLoad, destination};
      return leave_the_app(facts.address, destination);
    case Request::kNavigate:
      // Loaded in a window of the app, another program on this machine would get the app's cookies for the
      // loopback address (they ignore ports) and be shown as the app: only the user's own may be.
      if (!facts.by_user) return page_request(facts, destination, listener_is_the_users);
      // The engine's own rules keep addresses of nowhere from loading.
      if (destination == Destination::kApp || destination == Destination::kNowhere)
        return {Action::kLoad, destination};
      return leave_the_app(facts.address, destination);
    case Request::kOpenLink:
      if (destination == Destination::kApp) return {Action::kLoad, destination};
      return leave_the_app(facts.address, destination);
    case Request::kResource:
      // Sent with the app's cookies as well, and with whatever the page puts in it.
      return page_request(facts, destination, listener_is_the_users);
  }
  return {Action::kIgnore, destination};
}

std::string outside_question(const std::string& address) {
  return filled(kBrowserTexts.open_elsewhere_question, address);
}

std::string filled(const char* text, const std::string& value) {
  std::string filled_text = text;
  const auto slot = filled_text.find("%s");
  if (slot != std::string::npos) filled_text.replace(slot, 2, value);
  return filled_text;
}

}  // namespace lumenfold
