# Windows test programs, cross-compiled and run under Wine (CTest adds the emulator). GoogleTest is built from
# Debian's sources.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(test_support STATIC support.cpp support_win32.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC ws2_32)

# A stand-in interpreter: records how it was started, and becomes ready when its script says so.
add_executable(fake_host WIN32 win32/fake_host.cpp)
target_link_libraries(fake_host PRIVATE ws2_32)
set_target_properties(fake_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# Reads what a person sees in the launcher's message box, and how the host ended.
add_executable(wintool win32/wintool.cpp)
set_target_properties(wintool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

add_executable(core_tests discovery_test.cpp host_test.cpp paths_test.cpp win32/os_test.cpp win32/process_test.cpp
  win32/webview2_runtime_test.cpp win32/autoplay_options_test.cpp)
target_link_libraries(core_tests PRIVATE lumenfold_win32 test_support gtest_main)
set_target_properties(core_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(core_tests fake_host)
add_test(NAME windows_core_tests COMMAND core_tests)
add_test(NAME lumenfold_exe_makeup COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win32/check_exe.sh $<TARGET_FILE:Lumenfold>)
set_tests_properties(windows_core_tests PROPERTIES TIMEOUT 300)

add_executable(port_differential fuzz/port_differential.cpp)
target_link_libraries(port_differential PRIVATE lumenfold_core test_support)
set_target_properties(port_differential PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME port_differential COMMAND port_differential 100000 1)
set_tests_properties(port_differential PROPERTIES TIMEOUT 600)

# End to end: the real Lumenfold.exe under Wine on a private X server, driven from the Linux build.
if(LUMENFOLD_LINUX_BUILD)
  add_test(NAME windows_e2e_tests COMMAND ${LUMENFOLD_LINUX_BUILD}/tests/windows_e2e_tests)
  set_tests_properties(windows_e2e_tests PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
    ENVIRONMENT "LUMENFOLD_WINDOWS_BUILD=${CMAKE_BINARY_DIR}")
endif()

# A WebView2 runtime of our own, as the loader beside the executable and as an installed runtime's engine.
foreach(kind loader engine)
  add_library(fake_${kind} SHARED win32/fake_webview2.cpp)
  target_include_directories(fake_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/launcher)
  target_link_libraries(fake_${kind} PRIVATE ole32 user32)
  set_target_properties(fake_${kind} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
target_compile_definitions(fake_loader PRIVATE FAKE_LOADER)
add_dependencies(core_tests fake_loader fake_engine)
