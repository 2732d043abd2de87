# The checks build (clang): the core tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# port-file fuzzer.
include(core.cmake)

add_executable(read_port_fuzzer fuzz/read_port_fuzzer.cpp)
target_compile_options(read_port_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(read_port_fuzzer PRIVATE -fsanitize=fuzzer)
target_include_directories(read_port_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(read_port_fuzzer PRIVATE lumenfold_core)
add_test(NAME read_port_fuzzer
  COMMAND ${PROJECT_SOURCE_DIR}/tools/fuzz-port-file $<TARGET_FILE:read_port_fuzzer> 100000)
