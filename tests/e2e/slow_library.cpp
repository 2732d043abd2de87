// A library that notes in SLOW_ENGINE_LOADING (a file) that it is being loaded, then takes
// SLOW_ENGINE_MILLISECONDS to load: see slow_engine_load.cpp.
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct SlowLoad {
  SlowLoad() {
    if (const char* loading = std::getenv("SLOW_ENGINE_LOADING"))
      if (std::FILE* note = std::fopen(loading, "w")) std::fclose(note);
    const char* milliseconds = std::getenv("SLOW_ENGINE_MILLISECONDS");
    const long wait = milliseconds ? std::atol(milliseconds) : 0;
    timespec left{wait / 1000, (wait % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
  }
} slow_load;

}  // namespace
