// libFuzzer: arbitrary bytes as launcher.port; read_port must agree with the rules written out on their own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "case_file.h"
#include "discovery.h"
#include "port_cases.h"
#include "port_model.h"

namespace {

// The port file lives in a folder of its own, removed at exit.
struct InstallDir {
  InstallDir() {
    char name[] = "/tmp/lumenfold-fuzz-XXXXXX";
    path = mkdtemp(name);
  }
  ~InstallDir() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

const std::filesystem::path& install_dir() {
  static const InstallDir dir;
  return dir.path;
}

}  // namespace

// An empty corpus folder given first on the command line gets the known cases as its seeds.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::filesystem::path corpus = (*argv)[i];
    if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(corpus)) continue;
    if (std::filesystem::is_empty(corpus)) {
      int number = 0;
      for (const port_cases::PortFileCase& known : port_cases::all())
        std::ofstream(corpus / ("seed-" + std::to_string(number++)), std::ios::binary) << known.bytes;
    }
    break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static port_fuzz::CaseFile file(install_dir() / "launcher.port");
  file.hold(bytes);
  const int read = lumenfold::read_port(install_dir().native());
  const int expected = port_model::read(bytes);
  const int streamed = port_model::read_as_stream(bytes);
  if (read != expected || read != streamed) {
    std::fprintf(stderr, "mismatch: read_port gave %d, the rules %d, the stream library %d\n", read, expected,
                 streamed);
    std::abort();
  }
  return 0;
}
