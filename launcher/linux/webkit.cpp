// Linux only: loading WebKitGTK 4.1 at run time.
#include "webkit.h"

#include <dlfcn.h>

namespace lumenfold {

namespace {

// The WebKitGTK library the launcher is built for.
constexpr char kWebKitLibrary[] = "libwebkit2gtk-4.1.so.0";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const WebKitApi* open_webkit() {
  void* handle = dlopen(kWebKitLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return nullptr;
  static WebKitApi api;
  const bool complete = resolve(handle, "webkit_web_view_get_type", api.web_view_type) &&
                        resolve(handle, "webkit_web_context_get_type", api.web_context_type) &&
                        resolve(handle, "webkit_website_data_manager_get_type", api.data_manager_type) &&
                        resolve(handle, "webkit_website_policies_get_type", api.website_policies_type) &&
                        resolve(handle, "webkit_settings_get_type", api.settings_type) &&
                        resolve(handle, "webkit_web_view_load_uri", api.load_uri);
  return complete ? &api : nullptr;
}

}  // namespace

const WebKitApi* load_webkit() {
  static const WebKitApi* const api = open_webkit();
  return api;
}

}  // namespace lumenfold
