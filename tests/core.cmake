# The portable core's tests and the port file's differential run, shared by the Linux and checks builds.
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(test_support STATIC support.cpp support_posix.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_support PRIVATE LUMENFOLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_executable(core_tests addresses_test.cpp discovery_test.cpp file_names_test.cpp host_test.cpp listeners_test.cpp navigation_test.cpp close_sequence_test.cpp page_crashes_test.cpp linux/host_test.cpp linux/listeners_test.cpp linux/os_test.cpp linux/start_lock_test.cpp launch_test.cpp paths_test.cpp placement_test.cpp)
target_link_libraries(core_tests PRIVATE lumenfold_core test_support GTest::gtest_main)
set_target_properties(core_tests PROPERTIES ${test_programs_as_one_unit})
if(LUMENFOLD_CHECKS)
  # Under the sanitizers each process takes a while to start: the tests run in one, as the Windows unit
  # tests do.
  add_test(NAME core_tests COMMAND core_tests)
else()
  gtest_discover_tests(core_tests DISCOVERY_TIMEOUT 30)
endif()

# read_port against the port file's rules written out on their own: a bounded run with a fixed seed.
add_executable(port_differential fuzz/port_differential.cpp)
target_link_libraries(port_differential PRIVATE lumenfold_core test_support)
add_test(NAME port_differential COMMAND port_differential 100000 1)
