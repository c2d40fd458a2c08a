#include "uri/idna.h"

#include <idn2.h>

#include "sys/dynlib.h"
#include "sys/sonames.h"

namespace zoze {
namespace {

// The libidn2 functions, resolved on first use; only the header's constants are used otherwise.
struct Api {
  int (*lookup_u8)(const uint8_t*, uint8_t**, int);
  const char* (*strerror)(int);
  void (*free)(void*);
};

Error bindAll(Api& api) {
  auto library = sys::DynamicLibrary::open({sys::kIdn2Soname});
  if (!library) return library.error();
  for (Error e :
       {library->bind(api.lookup_u8, "idn2_lookup_u8"),
        library->bind(api.strerror, "idn2_strerror"), library->bind(api.free, "idn2_free")}) {
    if (e) return e;
  }
  return Error();
}

const Api* loadApi(Error& error) {
  static Api api;
  static const Error loadError = bindAll(api);
  error = loadError;
  return loadError ? nullptr : &api;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<std::string> asciiHost(std::string_view host) {
  if (isAscii(host)) return std::string(host);
  Error error;
  const Api* api = loadApi(error);
  if (api == nullptr) return error;
  std::string name(host);
  // Non-transitional processing first (ß and ς stay themselves, as IDNA 2008 has it), then
  // transitional for a name only that one accepts, as curl does.
  int rc = IDN2_OK;
  for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
    uint8_t* converted = nullptr;
    rc = api->lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), &converted, flags);
    if (rc == IDN2_OK && converted != nullptr) {
      std::string ascii(reinterpret_cast<const char*>(converted));
      api->free(converted);
      return ascii;
    }
    if (converted != nullptr) api->free(converted);
  }
  return Error("idna " + name + ": " + api->strerror(rc));
}

Result<std::string> asciiHostURL(std::string_view url) {
  if (isAscii(url)) return std::string(url);
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  size_t hostStart = start;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) hostStart += at + 1;
  std::string_view hostPort = url.substr(hostStart, end - hostStart);
  if (hostPort.starts_with("[")) return std::string(url);  // an IPv6 literal
  std::string_view host = hostPort.substr(0, hostPort.rfind(':'));
  auto ascii = asciiHost(host);
  if (!ascii) return ascii.error();
  std::string out(url.substr(0, hostStart));
  out += *ascii;
  out += url.substr(hostStart + host.size());
  return out;
}

}  // namespace zoze
