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

// What the Linux window says around the page: downloads, permission prompts, links to other programs. On
// Windows the WebView2 runtime says these itself.
struct BrowserTexts {
  const char* download_saved;   // file name, folder name
  const char* download_failed;  // file name
  const char* open_folder;
  const char* permission_question;  // origin, what it asks for
  const char* notifications;
  const char* location;
  const char* camera;
  const char* microphone;
  const char* camera_and_microphone;
  const char* allow;
  const char* deny;
  const char* open_elsewhere_question;  // address
  const char* open_elsewhere;
  const char* cancel;
};

inline constexpr BrowserTexts kBrowserTexts{
    "Saved \u201C%s\u201D in %s.",
    "Could not download \u201C%s\u201D.",
    "Open Folder",
    "%s wants to %s.",
    "show notifications",
    "know your location",
    "use your camera",
    "use your microphone",
    "use your camera and microphone",
    "_Allow",
    "_Deny",
    "Open this link with another program?\n\n%s",
    "_Open Link",
    "_Cancel",
};

// Asked on Windows when a page has not responded for a while; Yes reloads it, No waits.
inline constexpr char kPageNotRespondingQuestion[] =
    "The page is not responding.\n\nReload it? Anything not saved on the page will be lost. Choose No to "
    "wait "
    "for it.";

}  // namespace lumenfold
