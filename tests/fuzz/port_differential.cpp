// A bounded differential run with a fixed seed: the known port files, each with its expected value, then
// mutations of them, read by read_port, by the rules written out on their own and by the stream library. Runs
// the same on Linux and under Wine.
//   port_differential [INPUTS [SEED]]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "case_file.h"
#include "discovery.h"
#include "port_cases.h"
#include "port_model.h"
#include "support.h"

namespace {

// Makes raw bytes readable in a mismatch line. Printable ASCII stays as it is; other bytes, and
// the backslash itself, become \xNN, so a real zero byte prints as \x00 while those four
// characters typed out print as \x5Cx00. Only the first 60 bytes are shown, with "..." after them
// when there are more.
std::string escaped(const std::string& bytes) {
  std::string text;
  char hex[8];
  // Unsigned, because a signed char holding 0xA0 would reach %02X as a negative int and print more
  // than two digits.
  for (unsigned char c : bytes.substr(0, 60)) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return bytes.size() > 60 ? text + "..." : text;
}

// Mutations that reach the rules' corners: white space, signs, digits, clamping, high and zero bytes.
std::string mutate(std::string bytes, std::mt19937& random) {
  using namespace std::string_literals;
  // The s suffix gives the zero byte a length of one; as a plain literal it would become an empty
  // string, and inserting it would change nothing.
  static const std::vector<std::string> pieces = {" ",
                                                  "\t",
                                                  "\r\n",
                                                  "\n",
                                                  "\v",
                                                  "\f",
                                                  "+",
                                                  "-",
                                                  "0",
                                                  "9",
                                                  "12345",
                                                  "2147483647",
                                                  "2147483648",
                                                  "x",
                                                  ".",
                                                  "e",
                                                  "\xEF\xBB\xBF",
                                                  "\xFF\xFE",
                                                  "\0"s,
                                                  "\xA0",
                                                  "\x85",
                                                  "\x1A",
                                                  std::string(40, '7')};
  // One to four edits, each applied to the result of the one before.
  const int count = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) {
    // The position may equal the size, so that insertions can also append; the erase and overwrite
    // cases have to handle that value themselves.
    const size_t at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    switch (random() % 4) {
      case 0:
        bytes.insert(at, pieces[random() % pieces.size()]);
        break;
      case 1:
        // A position at the end steps back to the last byte: "8080" with at 4 loses its final 0. A
        // count that runs past the end is cut short by erase.
        if (!bytes.empty()) bytes.erase(at < bytes.size() ? at : bytes.size() - 1, 1 + random() % 3);
        break;
      case 2:
        if (at < bytes.size()) bytes[at] = static_cast<char>(random() % 256);
        break;
      default:
        bytes.insert(at, 1, static_cast<char>(random() % 256));
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const long inputs = argc > 1 ? std::atol(argv[1]) : 100000;
  // A seed repeats the same inputs on each platform: the standard fixes the output of mt19937, and
  // the code reduces it with % instead of a distribution, whose results differ between libraries.
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
  const testing_support::TempDir dir("lumenfold differential");
  const std::vector<port_cases::PortFileCase>& known = port_cases::all();
  port_fuzz::CaseFile file(dir.path() / "launcher.port");
  std::mt19937 random(seed);
  long mismatches = 0;
  for (long i = 0; i < inputs; ++i) {
    const bool is_known = i < static_cast<long>(known.size());
    // Drawn for the known cases too, although they don't use it, so the number of known cases also
    // shifts the mutations that a seed gives.
    const std::string& start = known[random() % known.size()].bytes;
    const std::string bytes = is_known ? known[i].bytes : mutate(start, random);
    file.hold(bytes);
    const int read = lumenfold::read_port(dir.path().native());
    const int expected = port_model::read(bytes);
    const int streamed = port_model::read_as_stream(bytes);
    // A mutation has no recorded value, so it is judged only by the agreement of the three
    // readings.
    const bool as_known = !is_known || read == known[i].expected;
    // The increment comes after &&, so it runs for each disagreement and for nothing else; the
    // first five are printed, the rest only counted.
    if ((read != expected || read != streamed || !as_known) && ++mismatches <= 5)
      std::printf("mismatch: \"%s\" read_port %d, rules %d, stream library %d%s\n", escaped(bytes).c_str(),
                  read, expected, streamed, as_known ? "" : ", not the known value");
  }
  std::printf("%ld inputs (seed %u), %ld mismatches\n", inputs, seed, mismatches);
  return mismatches == 0 ? 0 : 1;
}
