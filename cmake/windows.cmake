# Windows: a GUI-subsystem program with WinMain, no resources, linked statically so that it needs only the
# system's DLLs.
target_sources(lumenfold_core PRIVATE
  launcher/win32/events.cpp
  launcher/win32/host.cpp
  launcher/win32/listeners.cpp
  launcher/win32/os.cpp
  launcher/win32/sockets.cpp
  launcher/win32/start_lock.cpp)
target_compile_definitions(lumenfold_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX WINVER=0x0603 _WIN32_WINNT=0x0603)
target_link_libraries(lumenfold_core PUBLIC ws2_32 iphlpapi advapi32 user32)
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(lumenfold_win32 STATIC
  launcher/win32/autoplay_options.cpp
  launcher/win32/browser.cpp
  launcher/win32/browser_life.cpp
  launcher/win32/close_sequence.cpp
  launcher/win32/desktop.cpp
  launcher/win32/dpi.cpp
  launcher/win32/first_show.cpp
  launcher/win32/frame.cpp
  launcher/win32/new_windows.cpp
  launcher/win32/page.cpp
  launcher/win32/process_setup.cpp
  launcher/win32/questions.cpp
  launcher/win32/session_end.cpp
  launcher/win32/starting_window.cpp
  launcher/win32/webview2_runtime.cpp
  launcher/win32/window.cpp)
target_link_libraries(lumenfold_win32 PUBLIC lumenfold_core ole32 shell32 shlwapi user32)

add_executable(Lumenfold WIN32 launcher/win32/main.cpp)
target_link_libraries(Lumenfold PRIVATE lumenfold_win32)
set_target_properties(Lumenfold PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Small: drop unused functions and data, strip symbols.
target_compile_options(lumenfold_core PRIVATE -Os -ffunction-sections -fdata-sections)
target_compile_options(lumenfold_win32 PRIVATE -Os -ffunction-sections -fdata-sections)
target_compile_options(Lumenfold PRIVATE -Os -ffunction-sections -fdata-sections)
# The system's and the standard library's headers that the platform files share are most of what such a file
# costs to compile (windows.h alone is half of it): they are parsed once, for all of them. The portable files
# go without, so that a system header they do not include cannot slip into them.
target_precompile_headers(lumenfold_core PRIVATE <windows.h> <unknwn.h> <wrl/client.h> <functional> <memory>
  <string> <vector>)
get_target_property(portable_sources lumenfold_core SOURCES)
list(FILTER portable_sources EXCLUDE REGEX "^launcher/win32/")
set_source_files_properties(${portable_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_precompile_headers(lumenfold_win32 REUSE_FROM lumenfold_core)
target_precompile_headers(Lumenfold REUSE_FROM lumenfold_core)
target_link_options(Lumenfold PRIVATE -s -Wl,--gc-sections)
