// Feeds arbitrary archives to the profile installer's unzip: whatever the archive holds (names
// that climb out, links, damaged data), nothing may be written outside the destination, and
// nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/profiles.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch directory per process: the archive beside "dest", and "dest" emptied each run.
  static const fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "zoze-unzip-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  fs::path archive = scratch / "a.zip";
  fs::path dest = scratch / "dest";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::remove_all(dest);
  (void)zoze::unzip(archive.string(), dest.string());
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path() != archive && entry.path() != dest) std::abort();  // written beside dest
  }
  fs::remove_all(dest);
  return 0;
}
