// Windows only: our own declarations of the few WebView2 COM interfaces the launcher uses, from the published
// interface identifiers and slot order (SDK 1.0.2903.40). Every interface derives directly from IUnknown;
// every slot before a used one is declared, in order, so the vtables match the runtime's. Interfaces end at
// their last slot the launcher (or its test runtime) uses.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace lumenfold {

// {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
inline constexpr IID kIidEnvironmentOptions = {
    0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
// {FF85C98A-1BA7-4A6B-90C8-2B752C89E9E2}: a later options interface that the launcher does not implement.
inline constexpr IID kIidEnvironmentOptions2 = {
    0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}};
// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr IID kIidEnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// {B96D755E-0319-4E92-A296-23436F46A1FC}
inline constexpr IID kIidEnvironment = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr IID kIidControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
// {4D00C0D1-9434-4EB6-8078-8697A560334F}
inline constexpr IID kIidController = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
// {76ECEACB-0462-4D94-AC83-423A6793775E}
inline constexpr IID kIidWebView = {
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
// {E562E4F0-D7FA-43AC-8D71-C05150499F00}
inline constexpr IID kIidSettings = {
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
// {79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}
inline constexpr IID kIidProcessFailedHandler = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
// {8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}
inline constexpr IID kIidProcessFailedArgs = {
    0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
inline constexpr IID kIidNewWindowRequestedHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
// {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
inline constexpr IID kIidNewWindowRequestedArgs = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
// {C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0}
inline constexpr IID kIidDeferral = {
    0xC10E7F7B, 0xB585, 0x46F0, {0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0}};
// {5EAF559F-B46E-4397-8860-E422F287FF1E}
inline constexpr IID kIidWindowFeatures = {
    0x5EAF559F, 0xB46E, 0x4397, {0x88, 0x60, 0xE4, 0x22, 0xF2, 0x87, 0xFF, 0x1E}};
// {5C19E9E0-092F-486B-AFFA-CA8231913039}
inline constexpr IID kIidWindowCloseRequestedHandler = {
    0x5C19E9E0, 0x092F, 0x486B, {0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39}};
// {E45D98B1-AFEF-45BE-8BAF-6C7728867F73}
inline constexpr IID kIidFullScreenChangedHandler = {
    0xE45D98B1, 0xAFEF, 0x45BE, {0x8B, 0xAF, 0x6C, 0x77, 0x28, 0x86, 0x7F, 0x73}};

// {319E423D-E0D7-4B8D-9254-AE9475DE9B17}: the environment with the BrowserProcessExited event.
inline constexpr IID kIidEnvironment5 = {
    0x319E423D, 0xE0D7, 0x4B8D, {0x92, 0x54, 0xAE, 0x94, 0x75, 0xDE, 0x9B, 0x17}};
// {FA504257-A216-4911-A860-FE8825712861}
inline constexpr IID kIidBrowserProcessExitedHandler = {
    0xFA504257, 0xA216, 0x4911, {0xA8, 0x60, 0xFE, 0x88, 0x25, 0x71, 0x28, 0x61}};

// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
inline constexpr IID kIidNavigationStartingHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
// {5B495469-E119-438A-9B18-7604F25F2E49}
inline constexpr IID kIidNavigationStartingArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};

// {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
inline constexpr IID kIidNavigationCompletedHandler = {
    0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
// {30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}
inline constexpr IID kIidNavigationCompletedArgs = {
    0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
// {AB00B74C-15F1-4646-80E8-E76341D25D71}
inline constexpr IID kIidWebResourceRequestedHandler = {
    0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
// {49511172-CC67-4BCA-9923-137112F4C4CC}
inline constexpr IID kIidExecuteScriptCompletedHandler = {
    0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
// {453E667F-12C7-49D4-BE6D-DDBE7956F57A}
inline constexpr IID kIidWebResourceRequestedArgs = {
    0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
// {97055CD4-512C-4264-8B5F-E3F446CEA6A5}
inline constexpr IID kIidWebResourceRequest = {
    0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
// {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}: the launcher only hands a response over; the test runtime makes
// them.
inline constexpr IID kIidWebResourceResponse = {
    0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int kWebResourceContextAll = 0;

// COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: also the status of a navigation that NavigationStarting
// cancelled, or that a later one replaced before it completed.
inline constexpr int kWebErrorOperationCanceled = 14;

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int kMoveFocusProgrammatic = 0;

// COREWEBVIEW2_PROCESS_FAILED_KIND: the first three values.
enum ProcessFailedKind : int {
  // The browser process serves every web view of its environment, so they are all lost with it and
  // need new controllers; a reload is not enough.
  kBrowserProcessExited = 0,
  // Only the page's process is gone; the web view object still works and can load the page again.
  kRenderProcessExited = 1,
  // The process is still alive and may recover, unlike in the two cases above.
  kRenderProcessUnresponsive = 2,
};

// Passed by value to the remove_ methods, so its size and layout are part of the binary interface:
// one 64-bit integer, as in the system's own type of this name. The namespace keeps the two apart.
struct EventRegistrationToken {
  // Opaque: filled in by an add_ method and good only for the matching remove_ method of the same
  // object.
  __int64 value;
};

// Here the roles are turned round: the launcher's side implements the interface and the runtime
// calls it. A class that derives from it must override every method, as all are pure. No virtual
// destructor may be added to this or any other interface here, since it would take up slots in the
// vtable; objects end through Release.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The caller frees the string with CoTaskMemFree, so an implementation must hand out a fresh
  // CoTaskMemAlloc copy and not a pointer to its own text.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  // The string belongs to the caller and must be copied if it is to be kept.
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // Follows the same ownership rule as the other string getters: a new allocation for each call.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // BOOL is a 32-bit integer; an implementation that wrote a C++ bool through this pointer would
  // set just one of its four bytes.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Reached through the web view's get_Settings. IUnknown fills slots 0 to 2, so the pairs below run
// from slot 3 to slot 12.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
  // Settings take effect at the next navigation, so they belong before the first Navigate; a page
  // already loaded keeps what it started with.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  // Switched off, the page's alert, confirm and prompt no longer bring up the runtime's own
  // dialogs.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
  // Covers the user's ways to the developer tools, such as the context menu and the shortcut keys.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
};

// The web view names its handlers and the handlers name the web view, so one side has to be
// declared ahead. Pointers to incomplete types are enough for the signatures; a handler must be
// complete before it can convert to IUnknown.
struct ICoreWebView2;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;

// Slots the launcher never calls take their interfaces as IUnknown or void; only their places matter.
struct ICoreWebView2 : IUnknown {
  // As with every interface pointer given back through an out parameter, the caller receives a
  // reference of its own and must release it.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address comes in memory that the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns before the page has loaded: the HRESULT tells only whether the request was taken, and
  // the outcome arrives in NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // Raised before the request goes out, which makes it the place where a navigation can still be
  // cancelled. The runtime holds a reference to the handler until it is removed or the web view
  // goes.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  // An unused pair still takes two slots, here 9 and 10. Leaving one out would send every later
  // call to the wrong function without a compiler error.
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  // Slot 15. Comes for failed and cancelled navigations too, so a handler has to look at the
  // arguments before it takes the page as loaded.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Shares its handler type with the top-level event; an object registered for both cannot tell
  // them apart by the arguments' type.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  // IUnknown stands in for the real handler type. A pointer has the same size whatever it points
  // to, so the slot is right, but an object passed here would have to implement the real
  // interface.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  // Slot 25. Reports processes that fail while the web view is in use; the handler reads the kind
  // to choose between a reload and a new browser.
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script applies to documents created after the call, not to the one already shown.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                        IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Asynchronous: the result comes to the handler through the message loop of the calling thread,
  // so waiting here without pumping messages would never end.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // format stands in for an enumeration of the SDK, which has the size of an int.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IUnknown* stream, IUnknown* handler) = 0;
  // Starts a new navigation, with its own NavigationStarting and NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                               IUnknown* handler) = 0;
  // The id of the browser process, which several web views may share, not of the page's renderer.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  // The receiver is typed as IUnknown, so a caller would first have to query it for the interface
  // it needs.
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event, IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Slot 44. Without a handler that marks the request as handled, the runtime opens a window of
  // its own.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // The real parameter is a VARIANT pointer; void* keeps the slot's shape without bringing in the
  // automation headers.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, void* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  // Slot 52. Signals a change in either direction, so one handler serves both entering and leaving
  // full screen.
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  // Reads the state at the moment of the call, which is what a handler of the event above needs.
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Slot 55. Registering the handler is not enough: the event is raised only for requests that
  // match a filter added below.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // uri may hold wildcards, * for any run of characters and ? for one. context is a resource kind,
  // with kWebResourceContextAll for all kinds.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
  // Takes away a filter only when both uri and context are those it was added with.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
  // Slot 59, raised when the page's script calls window.close. The runtime closes nothing by
  // itself; the window is the host's to close. The declaration ends with the matching remove_ in
  // slot 60.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// Valid for one navigation event. What a handler decides must be set before Invoke returns, as
// these arguments offer no deferral.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // A fresh CoTaskMemAlloc string on each call; the handler frees it.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  // A redirect raises the event again under the same navigation id, so a check of the address has
  // to be made for each event, not just the first.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation, which then completes with kWebErrorOperationCanceled.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number comes back in the completed event's arguments and ties the two together when
  // navigations overlap.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Implemented by the host and called by the runtime on the thread that created the web view.
// sender and args are borrowed for the call; to keep one, an implementation adds a reference.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // The first thing to read: the error status explains a failure and says nothing useful after a
  // success.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  // Typed as int for the SDK's enumeration, to be compared with constants such as
  // kWebErrorOperationCanceled (14), which need not mean that the page itself failed.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) = 0;
  // Compare with the id from NavigationStarting to ignore the late end of a navigation that has
  // since been replaced.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // An int rather than ProcessFailedKind, because the runtime knows more kinds than the three
  // named above; a handler needs a path for values of 3 and up.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

// Invoke runs inside the runtime's own call, so work that pumps messages, such as a message box,
// has to wait until it has returned.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Holds an event open after its handler has returned, for an answer that takes asynchronous work.
struct ICoreWebView2Deferral : IUnknown {
  // Must be called on every path, failures included; until then the request that raised the event
  // stays pending. The answer has to be in the arguments before this call.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// What window.open asked of the new window; the numbers mean nothing where HasPosition or HasSize is FALSE.
struct ICoreWebView2WindowFeatures : IUnknown {
  // Independent of HasSize: window.open may give a position, a size, both or neither, so each flag
  // guards its own pair of numbers.
  virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
  // Height comes before Width, in slots 7 and 8. Both have the same signature, so exchanging the
  // two declarations would compile and swap the numbers.
  virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
};

// Carries the answer as well as the question. For a window of the host's own, the order is: take a
// deferral, create the controller, set the new window, mark the request handled, complete the
// deferral.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The web view must come from the opener's environment and must not have been navigated yet; the
  // runtime loads the requested address into it and links it to its opener. The setter precedes
  // its getter here, so the slots are 4 and 5.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
  // TRUE without a new window suppresses the runtime's own window, which is how a request is
  // refused or sent elsewhere.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // Tells a click from a window that script opened by itself.
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  // Needed because controller creation finishes only after Invoke has returned. Whoever takes it
  // keeps the arguments referenced as well, to set the answer later.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// One call for each requested window; the handler's answer goes through args, not through the
// HRESULT.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The event's arguments have nothing the launcher reads.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  // sender is the page that asked to be closed, which lets one handler type serve several windows.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// The browser's ContainsFullScreenElement tells what changed; the args carry nothing.
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  // The state is read back from sender with get_ContainsFullScreenElement.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// The script's result as JSON.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // result is borrowed for the call and must be copied to be kept. JSON keeps the quotes of a
  // string: a script that yields ok as a string gives four characters, quotes included.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result) = 0;
};

// Ties a web view to its host window: the controller deals with place, size, visibility and focus,
// the ICoreWebView2 it gives out with the page. It has to be kept referenced while the browser is
// in use.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  // Does not follow the parent by itself: a host that minimizes its window says so here, which
  // lets the page stop rendering.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is passed by value, in the client coordinates of the parent window. It does not
  // track the parent's size, so the host sets it again on each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Sets both in one step, without an intermediate layout at the new size and the old zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Slot 12. reason takes kMoveFocusProgrammatic when the host itself gives the page the focus, as
  // when its frame window receives it.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  // IUnknown keeps the place here too; without a handler the runtime treats the browser's shortcut
  // keys in its own way.
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // For moves that leave the bounds as they are: the host calls it when its window moves, so that
  // what the page places in screen coordinates, such as drop-down lists, follows.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down at once instead of when the last reference goes. Afterwards the
  // controller and its web view only fail, so references are to be released, not used.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25, the step from the controller to the page's interface; the caller owns the reference
  // it gets.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  // Slot 3. The declaration stops here although the runtime's table goes on: a shorter declaration
  // is sound as long as what it does declare is in order.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// The response is made by ICoreWebView2Environment's CreateWebResourceResponse; the launcher only hands it
// over.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(IUnknown** response) = 0;
  // A response set here is served in place of the network's; with none set, the request goes on as
  // usual.
  virtual HRESULT STDMETHODCALLTYPE put_Response(IUnknown* response) = 0;
  // Lets the response be supplied after the handler has returned; the request waits until
  // Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(int* context) = 0;
};

// Called for each request that matches a filter, so a slow Invoke holds up the page as it loads.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // result comes first: on failure controller is null. On success the pointer is borrowed, and a
  // handler that does not add a reference loses the browser when Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2Environment : IUnknown {
  // Asynchronous: a successful return means only that creation has begun, and handler gets the
  // controller or the error later. The thread has to pump messages for that call to arrive.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // content is a stream with the body, and headers is one string with the header lines separated
  // by line breaks. The response is typed as IUnknown because it only passes through to
  // put_Response.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown* content, int status, LPCWSTR reason,
                                                              LPCWSTR headers, IUnknown** response) = 0;
};

// Declared ahead because the environment below takes the handler, whose Invoke comes after it.
struct ICoreWebView2BrowserProcessExitedEventHandler;

// The same object as ICoreWebView2Environment, asked for by its later identifier; the slots of the
// interfaces in between are declared only for their places.
struct ICoreWebView2Environment5 : IUnknown {
  // Slots 3 and 4 repeat the first interface, since this one derives straight from IUnknown. The
  // two types are therefore unrelated to the compiler: get this one through QueryInterface, which
  // fails on a runtime too old to know it.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown* content, int status, LPCWSTR reason,
                                                              LPCWSTR headers, IUnknown** response) = 0;
  // Slots 5 to 11, down to GetAutomationProviderForWindow, bring the count to the event pair in
  // slots 12 and 13.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown* handler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IUnknown* content,
                                                             LPCWSTR headers, IUnknown** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND parent,
                                                                            IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND window, IUnknown** provider) = 0;
  // Raised once the browser process has ended and let go of the user data folder, after an orderly
  // close as well as a crash; ProcessFailed reports only the failure.
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// The event's arguments have nothing the launcher reads.
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  // sender has the first environment type; a handler that wants to remove itself must query it for
  // ICoreWebView2Environment5.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The start of the chain: the environment given here creates the controller, and the controller
  // gives the web view. On failure environment is null; on success it must be referenced to
  // outlive the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

}  // namespace lumenfold
