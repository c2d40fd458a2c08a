// Feeds arbitrary documents to the catalogue reader: huge, deep or broken JSON must neither
// crash nor build a tree; the member read is a text of the document or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/versions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string document(reinterpret_cast<const char*>(data), size);
  for (const char* member : {"go", "download", ""}) {
    std::string value = zoze::exportJSONfromAPI(member, document);
    if (value.size() > document.size()) std::abort();
  }
  (void)zoze::getVersions("go", [&document](const std::string&) { return document; });
  (void)zoze::fetchAPIURL("go", [&document](const std::string&) { return document; });
  return 0;
}
