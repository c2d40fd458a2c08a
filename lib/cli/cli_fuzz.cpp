// Feeds arbitrary words (and specs) to the spec matcher: it must not crash, hang or overflow,
// whatever the user types; a spec the grammar refuses is a setup mistake reported as such.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Specs of the shapes the command tree uses; the first byte picks one, or (past the list) takes
  // the first word of the input as the spec.
  static const char* kSpecs[] = {
      "[-v] [-a] SRC [NEW]",
      "[-i] [-o] [-v] [-a] [-l] SRC [NEW]",
      "[OPTIONS] FILE...",
      "(-s | -f) [-t] [-a] FILE",
      "[-n] SEED",
      "[-p] URL",
      "[-a] [-o] [-l] [-r] FILE",
      "[-l | -f] [-n] ARG [NEW]...",
      "",
  };
  constexpr size_t kCount = sizeof kSpecs / sizeof kSpecs[0];
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> words;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  zoze::cli::Command cmd;
  cmd.aliases = {"fuzz"};
  if (data[0] < kCount) {
    cmd.spec = kSpecs[data[0]];
  } else {
    cmd.spec = words.front();
    words.erase(words.begin());
  }
  for (const char* name : {"v", "a", "i", "s", "f", "t", "p", "l", "r"})
    cmd.boolOpt(name, false, "");
  cmd.stringOpt("o", "", "");
  cmd.intOpt("n", 0, "");
  for (const char* name : {"SRC", "NEW", "FILE", "SEED", "URL", "ARG"}) cmd.stringArg(name, "", "");
  if (words.size() > 64) words.resize(64);
  try {
    (void)zoze::cli::matchWords(cmd, words);
  } catch (const std::logic_error&) {
    // A spec that names undeclared options or does not parse: a setup mistake, not a crash.
  }
  return 0;
}
