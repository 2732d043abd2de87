# The Windows build's tests, cross-compiled and run under Wine (CTest adds the emulator), and the end-to-end
# tests of Lumenfold.exe, driven from the Linux build. GoogleTest is built from Debian's sources.
include(GoogleTest)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(test_support STATIC support.cpp support_win32.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC ws2_32)

# A stand-in interpreter: records how it was started, and becomes ready when its script says so.
add_executable(fake_host WIN32 win32/fake_host.cpp)
target_link_libraries(fake_host PRIVATE ws2_32)
set_target_properties(fake_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# Reads what a person sees of the launcher (its message box and window) and how the host ended.
add_executable(wintool win32/wintool.cpp)
target_link_libraries(wintool PRIVATE lumenfold_core ws2_32 shell32)
set_target_properties(wintool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# A WebView2 runtime of our own, compiled once: as the loader beside the executable and as an installed
# runtime's engine, each exporting its own entry.
add_library(fake_webview2 OBJECT win32/fake_webview2.cpp)
target_include_directories(fake_webview2 PRIVATE ${PROJECT_SOURCE_DIR}/launcher)
foreach(kind loader engine)
  add_library(fake_${kind} SHARED $<TARGET_OBJECTS:fake_webview2> win32/fake_${kind}.def)
  target_link_libraries(fake_${kind} PRIVATE comctl32 ole32 user32)
  set_target_properties(fake_${kind} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()

add_executable(core_tests addresses_test.cpp discovery_test.cpp file_names_test.cpp host_test.cpp launch_test.cpp listeners_test.cpp navigation_test.cpp close_sequence_test.cpp page_crashes_test.cpp paths_test.cpp placement_test.cpp win32/os_test.cpp win32/host_test.cpp win32/listeners_test.cpp
  win32/webview2_runtime_test.cpp win32/autoplay_options_test.cpp win32/browser_test.cpp)
target_link_libraries(core_tests PRIVATE lumenfold_win32 test_support gtest_main)
set_target_properties(core_tests PROPERTIES ${test_programs_as_one_unit})
set_target_properties(core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(core_tests fake_host fake_loader fake_engine)
# All of them in one Wine process: a start of Wine costs more than most of the tests.
add_test(NAME core_tests COMMAND core_tests)
set_tests_properties(core_tests PROPERTIES TIMEOUT 600)

# Wine's socket trace shows the option that makes a closed port refuse at once on every probe socket.
add_test(NAME probe_refuses_closed_ports_at_once
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_probe_trace.sh ${PROJECT_SOURCE_DIR}/tools/wine-run
  $<TARGET_FILE:core_tests>)

add_test(NAME lumenfold_exe_makeup COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_exe.sh $<TARGET_FILE:Lumenfold>)

add_executable(port_differential fuzz/port_differential.cpp)
target_link_libraries(port_differential PRIVATE lumenfold_core test_support)
set_target_properties(port_differential PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME port_differential COMMAND port_differential 100000 1)
set_tests_properties(port_differential PROPERTIES TIMEOUT 600)

# End to end: the real Lumenfold.exe under Wine on a private X server. The driver is a Linux program of the
# Linux build, so it runs as it is, without the emulator.
if(LUMENFOLD_LINUX_BUILD)
  add_executable(windows_e2e_tests IMPORTED)
  set_target_properties(windows_e2e_tests PROPERTIES
    IMPORTED_LOCATION ${LUMENFOLD_LINUX_BUILD}/tests/windows_e2e_tests CROSSCOMPILING_EMULATOR "")
  # One process for each suite: a suite starts its X server and a cold Wine server once for all its cases.
  add_test(NAME windows_e2e_tests
    COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/each_suite.sh ${LUMENFOLD_LINUX_BUILD}/tests/windows_e2e_tests)
  set_tests_properties(windows_e2e_tests PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE
    ENVIRONMENT "LUMENFOLD_WINDOWS_BUILD=${CMAKE_BINARY_DIR}")
endif()
