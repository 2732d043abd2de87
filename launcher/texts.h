// Every text the user reads, for both builds.
#pragma once

namespace lumenfold {

inline constexpr char kProductName[] = "Lumenfold";

struct MessageTexts {
  const char* interpreter_missing;
  const char* host_not_started;
  const char* browser_missing;
};

// What the window says when the host that the launcher started ends while the window is open.
struct HostNoticeTexts {
  const char* stopped;            // exit code
  const char* ended_by_signal;    // signal number
  const char* stopped_answering;  // a server the host handed over to no longer answers
  const char* not_started;        // after a restart that failed
  const char* restart;
  const char* ask_restart;  // where the notice is a question
};

inline constexpr HostNoticeTexts kHostNoticeTexts{
    "The app stopped (exit code %lld).",
    "The app was ended by signal %d.",
    "The app stopped answering.",
    "The app did not start again. See launcher-error.txt.",
    "_Restart",
    "Start the app again?",
};

// The window that stands in for the page while a host that is slow to start gets ready, under the product's
// name.
inline constexpr char kStartingText[] = "Starting\u2026";

inline constexpr MessageTexts kWindowsMessages{
    "The bundled Python was not found next to Lumenfold.exe.",
    "The launcher did not start. See launcher-error.txt.",
    "WebView2 was not found. Install the Microsoft Edge WebView2 runtime, then start Lumenfold.exe again.",
};

// Without a display the Linux launcher says so on standard error, in place of the browser's message.
inline constexpr char kNoDisplayMessage[] =
    "No display could be opened. Start Lumenfold in a graphical session, or set DISPLAY.";

inline constexpr MessageTexts kLinuxMessages{
    "The bundled Python was not found next to Lumenfold.",
    "The launcher did not start. See launcher-error.txt.",
    "WebKitGTK was not found. Install the WebKitGTK runtime, then start Lumenfold again.",
};

// What the Linux window says around the page: downloads, permission prompts, links to other programs, pages
// that were not opened. On Windows the WebView2 runtime says most of these itself; the launcher's own window
// asks before other programs and tells of pages it did not open.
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
  const char* no_program;        // address
  const char* foreign_listener;  // address
  const char* page_crashed;
  const char* leave_question;
  const char* stay;
  const char* leave;
  const char* open_link;
  const char* open_link_in_new_window;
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
    "No program on this computer opens %s.",
    "%s was not opened: the program there is another user's, and would be sent this app's data.",
    "This page stopped working. Press F5 to load it again.",
    "Leave this page?\n\nChanges that you made may not be saved.",
    "_Stay",
    "_Leave",
    "Open _Link",
    "Open Link in New _Window",
};

// Asked on Windows when a page has not responded for a while; Yes reloads it, No waits.
inline constexpr char kPageNotRespondingQuestion[] =
    "The page is not responding.\n\nReload it? Anything not saved on the page will be lost. Choose No to "
    "wait "
    "for it.";

}  // namespace lumenfold
