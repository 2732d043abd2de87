# Linux: GTK 3 for the window and dialog, and Xlib for what GDK does not offer; WebKitGTK 4.1 is only compiled
# against, and loaded at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)

target_sources(lumenfold_core PRIVATE
  launcher/linux/close_requests.cpp
  launcher/linux/events.cpp
  launcher/linux/host.cpp
  launcher/linux/listeners.cpp
  launcher/linux/os.cpp
  launcher/linux/sockets.cpp
  launcher/linux/start_lock.cpp)
# GLib's main loop and GIO's file notifications, for the waits that keep the windows alive.
target_link_libraries(lumenfold_core PUBLIC PkgConfig::GIO)

add_library(lumenfold_gtk STATIC
  launcher/linux/app_cookies.cpp
  launcher/linux/closing.cpp
  launcher/linux/desktop.cpp
  launcher/linux/downloads.cpp
  launcher/linux/find_bar.cpp
  launcher/linux/first_show.cpp
  launcher/linux/keys.cpp
  launcher/linux/new_windows.cpp
  launcher/linux/notices.cpp
  launcher/linux/printing.cpp
  launcher/linux/prompts.cpp
  launcher/linux/webkit.cpp
  launcher/linux/window.cpp)
target_include_directories(lumenfold_gtk PUBLIC ${WEBKITGTK_INCLUDE_DIRS})
target_link_libraries(lumenfold_gtk PUBLIC lumenfold_core PkgConfig::GTK3 PkgConfig::X11 ${CMAKE_DL_LIBS})

# GTK's and WebKitGTK's headers are most of what a window file costs to compile: they are parsed once, for
# all of them.
target_precompile_headers(lumenfold_gtk PRIVATE <gtk/gtk.h> <webkit2/webkit2.h> <functional> <memory> <string>
  <vector>)

add_executable(lumenfold launcher/linux/main.cpp)
target_link_libraries(lumenfold PRIVATE lumenfold_gtk)
target_precompile_headers(lumenfold REUSE_FROM lumenfold_gtk)
set_target_properties(lumenfold PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The benchmark's floor: GTK and WebKitGTK and nothing else.
add_executable(bench_floor bench/floor.cpp)
target_link_libraries(bench_floor PRIVATE PkgConfig::WEBKITGTK)
set_target_properties(bench_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The benchmark's timeline of a start, preloaded into the launcher and the floor alike.
add_library(bench_timeline SHARED bench/timeline.cpp)
target_link_libraries(bench_timeline PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(bench_timeline PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The checks build runs the core's tests only: the window layer and the floor are built there on request.
if(LUMENFOLD_CHECKS)
  set_target_properties(lumenfold_gtk lumenfold bench_floor bench_timeline PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
