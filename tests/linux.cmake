# The Linux build's tests: the core, the real launcher on a private X server, and the benchmark's smoke run.
# It also builds the driver of the Windows end-to-end tests, which the Windows build runs.
include(core.cmake)

find_package(X11 REQUIRED)
add_library(e2e_support STATIC e2e/x11_session.cpp e2e/wayland_session.cpp e2e/processes.cpp)
target_include_directories(e2e_support PUBLIC e2e ${PROJECT_SOURCE_DIR}/launcher)
target_link_libraries(e2e_support PUBLIC lumenfold_core test_support GTest::gtest_main X11::X11 X11::Xtst)

add_executable(linux_e2e_tests e2e/linux_launcher_test.cpp e2e/linux_faults_test.cpp e2e/linux_signals_test.cpp
  e2e/linux_tab_test.cpp e2e/linux_host_life_test.cpp e2e/linux_examples_test.cpp e2e/linux_wayland_test.cpp)
target_compile_definitions(linux_e2e_tests PRIVATE LUMENFOLD_BINARY="$<TARGET_FILE:lumenfold>"
  LUMENFOLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  LUMENFOLD_GSTREAMER_REGISTRY="${CMAKE_CURRENT_BINARY_DIR}/gstreamer-registry.bin")
target_link_libraries(linux_e2e_tests PRIVATE e2e_support)
set_target_properties(linux_e2e_tests PROPERTIES ${test_programs_as_one_unit})
add_dependencies(linux_e2e_tests lumenfold)
# A busy machine's slow load of the engine's library, for the tests that need one.
add_library(slow_engine_load MODULE e2e/slow_engine_load.cpp)
target_link_libraries(slow_engine_load PRIVATE ${CMAKE_DL_LIBS})
add_library(slow_library MODULE e2e/slow_library.cpp)
add_dependencies(linux_e2e_tests slow_engine_load slow_library)
target_compile_definitions(linux_e2e_tests PRIVATE LUMENFOLD_SLOW_ENGINE_LOAD="$<TARGET_FILE:slow_engine_load>"
  LUMENFOLD_SLOW_LIBRARY="$<TARGET_FILE:slow_library>")
# Each test has its own install directory and XDG folders, and each suite its own X server: they run side by
# side, but for the trace of the launcher's writes, which runs alone so that strace's slowness is its own.
set(traced_test LinuxFaults.TheLauncherWritesOnlyIntoTheBrowsersProfileAndCacheAndItsRuntimeFiles)
# The one test that waits out the launcher's whole minute for a host that never listens starts first, beside
# the others, rather than last with nothing beside it.
set(minute_test LinuxLauncher.AHostThatNeverGetsReadyIsStoppedOnceTheDialogIsDismissed)
gtest_discover_tests(linux_e2e_tests DISCOVERY_TIMEOUT 30 TEST_FILTER -${traced_test}:${minute_test}
  PROPERTIES TIMEOUT 180 LABELS e2e)
add_test(NAME ${traced_test} COMMAND linux_e2e_tests --gtest_filter=${traced_test})
set_tests_properties(${traced_test} PROPERTIES TIMEOUT 180 LABELS e2e RUN_SERIAL TRUE)
add_test(NAME ${minute_test} COMMAND linux_e2e_tests --gtest_filter=${minute_test})
set_tests_properties(${minute_test} PROPERTIES TIMEOUT 180 LABELS e2e COST 1000)

add_executable(xwin e2e/xwin.cpp e2e/x11_session.cpp)
target_link_libraries(xwin PRIVATE X11::X11 X11::Xtst)
# The bench looks at the screen with it every 20 ms: it keeps its speed.
target_compile_options(xwin PRIVATE -O2)
set_target_properties(xwin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# One run of the benchmark for Lumenfold alone, so that the script keeps working; on its own X server, beside
# the other tests.
add_test(NAME bench_smoke COMMAND ${PROJECT_SOURCE_DIR}/bench/run --smoke --build ${CMAKE_BINARY_DIR})
set_tests_properties(bench_smoke PROPERTIES TIMEOUT 300 LABELS e2e)

# Drives the Windows build's Lumenfold.exe under Wine; the Windows build registers its tests.
add_executable(windows_e2e_tests e2e/windows_launcher_test.cpp e2e/windows_desktop_test.cpp
  e2e/windows_tab_test.cpp e2e/windows_machine_test.cpp)
target_link_libraries(windows_e2e_tests PRIVATE e2e_support)
set_target_properties(windows_e2e_tests PROPERTIES ${test_programs_as_one_unit})
