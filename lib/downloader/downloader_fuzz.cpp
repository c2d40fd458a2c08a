// Feeds arbitrary header values to the downloader's parsing of what a server says about the file:
// Content-Disposition (with RFC 5987 filename*), the URL's last element and Content-Range. A name
// it chooses must be a plain name of the working directory, never hidden, never a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "downloader/downloader.h"

namespace {

void checkPlain(const std::string& name) {
  if (name.empty()) return;
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    std::abort();
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zoze::downloader;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the URL, the rest the header value.
  size_t newline = text.find('\n');
  std::string url(text.substr(0, newline));
  std::string_view header = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  (void)dispositionFileName(header);
  checkPlain(plainFileName(header));
  std::string server = serverFileName(header);
  checkPlain(server);
  if (server.starts_with(".")) std::abort();
  auto chosen = chooseFileName(url, header);
  if (chosen) {
    if (chosen->empty()) std::abort();
    checkPlain(*chosen);
  }
  (void)contentRangeStart(header);
  (void)rangeValidator(header, url);
  return 0;
}
