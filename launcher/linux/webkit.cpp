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
  bool complete = true;
#define LUMENFOLD_WEBKIT_RESOLVE(name) complete = resolve(handle, #name, api.name) && complete;
  LUMENFOLD_WEBKIT_FUNCTIONS(LUMENFOLD_WEBKIT_RESOLVE)
#undef LUMENFOLD_WEBKIT_RESOLVE
  return complete ? &api : nullptr;
}

}  // namespace

const WebKitApi* load_webkit() {
  static const WebKitApi* const api = open_webkit();
  return api;
}

}  // namespace lumenfold
