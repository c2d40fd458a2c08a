#pragma once
// Shared libraries opened on first use. Facilities that stand on a large library (libcurl,
// libgit2) resolve its functions here instead of linking it, so that commands which never use it
// do not pay for loading it and the thirty libraries behind it at start.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze::sys {

/// A shared library opened with dlopen. The handle is never closed: libraries such as libcurl
/// keep global state and threads that must outlive every use, and the process ends soon anyway.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;

  /// Opens the first of `sonames` (for example "libcurl.so.4") that the dynamic loader finds.
  /// The error is "cannot load NAME: LOADER TEXT", naming the first soname.
  static Result<DynamicLibrary> open(std::initializer_list<const char*> sonames);

  /// The address of the exported symbol `name`, or the error "NAME: undefined symbol SYMBOL".
  Result<void*> symbol(const char* name) const;

  /// Resolves `name` into the function pointer `fn`; the error as for symbol().
  template <class Fn>
  Error bind(Fn*& fn, const char* name) const {
    auto address = symbol(name);
    if (!address) return address.error();
    fn = reinterpret_cast<Fn*>(*address);
    return Error();
  }

  const std::string& name() const { return name_; }

 private:
  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace zoze::sys
