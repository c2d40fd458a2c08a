// Feeds arbitrary header lines to the response header reader, as libcurl hands them over one at
// a time: nothing may crash or overflow, and every kept header name is canonical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zoze::http::HeaderReader reader;
  while (!text.empty()) {
    size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (reader.line(text.substr(0, end))) {
      const zoze::http::Response& response = *reader.last;
      if (response.status < 200 || response.status > 999) std::abort();
      for (const auto& header : response.headers) {
        if (zoze::http::canonicalName(header.name) != header.name) std::abort();
      }
      (void)response.find("Content-Length");
    }
    text.remove_prefix(end);
  }
  return 0;
}
