#pragma once
// International domain names in their ASCII form (IDNA 2008 with the UTS #46 mapping, as
// browsers, curl and wget look them up), through libidn2, opened on first use. Only names that
// hold a non-ASCII byte load it; the locale plays no part, since the text is taken as UTF-8.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

/// The host name in ASCII: "bücher.test" gives "xn--bcher-kva.test"; an ASCII host comes back
/// unchanged. The error is "idna HOST: TEXT" for a name that cannot be converted (invalid UTF-8,
/// disallowed characters) or "cannot load libidn2...".
Result<std::string> asciiHost(std::string_view host);

/// The URL with the host of its authority ("scheme://user@HOST:port/...") in ASCII, everything
/// else as it stands; a text without "://" is read as starting with the authority. Errors as for
/// asciiHost.
Result<std::string> asciiHostURL(std::string_view url);

}  // namespace zoze
