// Linux only, inside the window layer: the functions the launcher takes from WebKitGTK 4.1. The library is
// loaded at run time, so that a machine without the engine still gets a plain message instead of a loader
// error; each function keeps its WebKit name as a member of WebKitApi.
#pragma once

#include <webkit2/webkit2.h>

namespace lumenfold {

// The one list from which both the table and its loading are generated: WebKitApi below expands it
// to one member a name, and open_webkit in webkit.cpp expands it again to look up each name as a
// string with dlsym. A new function therefore needs just one line here, but it has to be declared
// by the WebKit header and exported by the library: a single name that dlsym cannot find makes
// load_webkit return null for the whole engine. Entries have no separators, since each X brings
// its own semicolon. Each line but the last needs its backslash, and a // comment among them would
// swallow the entries after it.
#define LUMENFOLD_WEBKIT_FUNCTIONS(X)                        \
  X(webkit_web_view_get_type)                                \
  X(webkit_web_context_get_type)                             \
  X(webkit_website_data_manager_get_type)                    \
  X(webkit_website_policies_get_type)                        \
  X(webkit_settings_get_type)                                \
  X(webkit_web_view_new_with_related_view)                   \
  X(webkit_web_view_load_uri)                                \
  X(webkit_web_view_get_uri)                                 \
  X(webkit_web_view_get_title)                               \
  X(webkit_web_view_get_find_controller)                     \
  X(webkit_find_controller_search)                           \
  X(webkit_find_controller_search_next)                      \
  X(webkit_find_controller_search_previous)                  \
  X(webkit_find_controller_search_finish)                    \
  X(webkit_print_operation_get_print_settings)               \
  X(webkit_print_operation_set_print_settings)               \
  X(webkit_web_view_reload)                                  \
  X(webkit_web_view_reload_bypass_cache)                     \
  X(webkit_web_view_get_zoom_level)                          \
  X(webkit_web_view_set_zoom_level)                          \
  X(webkit_web_view_go_back)                                 \
  X(webkit_web_view_go_forward)                              \
  X(webkit_navigation_policy_decision_get_type)              \
  X(webkit_navigation_policy_decision_get_navigation_action) \
  X(webkit_navigation_action_get_request)                    \
  X(webkit_navigation_action_is_user_gesture)                \
  X(webkit_navigation_action_is_redirect)                    \
  X(webkit_policy_decision_ignore)                           \
  X(webkit_uri_request_get_uri)                              \
  X(webkit_download_set_destination)                         \
  X(webkit_download_set_allow_overwrite)                     \
  X(webkit_download_get_web_view)                            \
  X(webkit_download_cancel)                                  \
  X(webkit_download_get_received_data_length)                \
  X(webkit_download_get_response)                            \
  X(webkit_uri_response_get_content_length)                  \
  X(webkit_permission_request_allow)                         \
  X(webkit_permission_request_deny)                          \
  X(webkit_notification_permission_request_get_type)         \
  X(webkit_geolocation_permission_request_get_type)          \
  X(webkit_user_media_permission_request_get_type)           \
  X(webkit_user_media_permission_is_for_audio_device)        \
  X(webkit_user_media_permission_is_for_video_device)        \
  X(webkit_web_view_get_window_properties)                   \
  X(webkit_window_properties_get_geometry)                   \
  X(webkit_website_data_manager_get_cookie_manager)          \
  X(webkit_cookie_manager_set_persistent_storage)            \
  X(webkit_web_view_terminate_web_process)                   \
  X(webkit_script_dialog_get_dialog_type)                    \
  X(webkit_script_dialog_ref)                                \
  X(webkit_script_dialog_unref)                              \
  X(webkit_script_dialog_confirm_set_confirmed)              \
  X(webkit_script_dialog_close)                              \
  X(webkit_context_menu_get_n_items)                         \
  X(webkit_context_menu_get_item_at_position)                \
  X(webkit_context_menu_item_get_stock_action)               \
  X(webkit_context_menu_item_new_from_gaction)               \
  X(webkit_context_menu_insert)                              \
  X(webkit_context_menu_remove)                              \
  X(webkit_hit_test_result_context_is_link)                  \
  X(webkit_hit_test_result_get_link_uri)                     \
  X(webkit_user_content_manager_new)                         \
  X(webkit_user_content_manager_add_filter)                  \
  X(webkit_user_content_manager_remove_all_filters)          \
  X(webkit_user_content_filter_store_new)                    \
  X(webkit_user_content_filter_store_save)                   \
  X(webkit_user_content_filter_store_save_finish)            \
  X(webkit_user_content_filter_unref)

// A table of plain function pointers. Its one filled instance is a static in open_webkit, and the
// library handle is not closed there, so the pointers may be kept for the rest of the run. Callers
// that got a table from load_webkit need no null check on a member. Calls have to go through the
// members: a direct call, or a header cast macro such as WEBKIT_WEB_VIEW that calls a get_type
// function itself, would need the library at link time. Enum constants and types come from the
// header alone and need no entry.
struct WebKitApi {
// decltype only reads the header's declaration and does not evaluate it, so no reference to the
// library's symbol is left for the linker. The leading :: picks the header's function, not the
// member of the same name. For webkit_web_view_get_uri this gives a pointer taking a
// WebKitWebView* and returning const gchar*, so the compiler checks arguments as in a direct call.
#define LUMENFOLD_WEBKIT_MEMBER(name) decltype(&::name) name;
  LUMENFOLD_WEBKIT_FUNCTIONS(LUMENFOLD_WEBKIT_MEMBER)
#undef LUMENFOLD_WEBKIT_MEMBER
};

// The engine's functions, loaded once; null when the library or one of them is missing.
const WebKitApi* load_webkit();

}  // namespace lumenfold
