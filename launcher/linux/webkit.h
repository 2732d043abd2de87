// Linux only, inside the window layer: the functions the launcher takes from WebKitGTK 4.1. The library is
// loaded at run time, so that a machine without the engine still gets a plain message instead of a loader
// error.
#pragma once

#include <webkit2/webkit2.h>

namespace lumenfold {

struct WebKitApi {
  decltype(&webkit_web_view_get_type) web_view_type;
  decltype(&webkit_web_context_get_type) web_context_type;
  decltype(&webkit_website_data_manager_get_type) data_manager_type;
  decltype(&webkit_website_policies_get_type) website_policies_type;
  decltype(&webkit_settings_get_type) settings_type;
  decltype(&webkit_web_view_load_uri) load_uri;
};

// The engine's functions, loaded once; null when the library or one of them is missing.
const WebKitApi* load_webkit();

}  // namespace lumenfold
