// Every text the user reads, for both builds.
#pragma once

namespace lumenfold {

inline constexpr char kProductName[] = "Lumenfold";

struct MessageTexts {
  const char* interpreter_missing;
  const char* host_not_started;
  const char* browser_missing;
};

inline constexpr MessageTexts kWindowsMessages{
    "The bundled Python was not found next to Lumenfold.exe.",
    "The launcher did not start. See launcher-error.txt.",
    "WebView2 was not found. Install the Microsoft Edge WebView2 runtime, then start Lumenfold.exe again.",
};

inline constexpr MessageTexts kLinuxMessages{
    "The bundled Python was not found next to Lumenfold.",
    "The launcher did not start. See launcher-error.txt.",
    "WebKitGTK was not found. Install the WebKitGTK runtime, then start Lumenfold again.",
};

}  // namespace lumenfold
