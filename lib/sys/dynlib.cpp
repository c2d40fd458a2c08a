/*
 * Loads the first library of a list that dlopen accepts and looks up its symbols by name, turning
 * loader failures into errors.
 */
#include "sys/dynlib.h"

#include <dlfcn.h>

namespace zoze::sys {

Result<DynamicLibrary> DynamicLibrary::open(std::initializer_list<const char*> sonames) {
  std::string firstError;
  for (const char* soname : sonames) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      DynamicLibrary library;
      library.handle_ = handle;
      library.name_ = soname;
      return library;
    }
    // Later failures are dropped, so the message pairs the first name with its own reason.
    if (firstError.empty()) {
      const char* text = ::dlerror();
      firstError = text != nullptr ? text : "not found";
    }
  }
  std::string first = sonames.size() > 0 ? *sonames.begin() : "";
  return Error("cannot load " + first + ": " + firstError);
}

Result<void*> DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return Error(std::string(name) + ": library not loaded");
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  // A symbol whose address is null counts as undefined too.
  if (address == nullptr) return Error(name_ + ": undefined symbol " + name);
  return address;
}

}  // namespace zoze::sys
