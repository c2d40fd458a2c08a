#pragma once
// The web inspection workers: header dump, page weight and tracking tags.

#include <cstdint>
#include <string>
#include <vector>

#include "http/http.h"

namespace zoze {

/// How much of a page `web size` and `web tags` read and scan: the first 32 MiB; the rest of a
/// larger (or endless) body is not fetched.
inline constexpr int64_t kPageScanLimit = int64_t{32} << 20;

/// `web headers`: the HTTPS form's response headers (HEAD, 10-second limit), sorted by name, and
/// with `includeInsecure` first those of the plain-HTTP form. Prints its report; returns nothing.
void HeaderDump(const std::string& url, bool includeInsecure);

/// The reference texts of one kind ("img", "link", "script", "font") in page order, duplicates
/// kept; an unknown kind gives none. Linear in the page's length.
std::vector<std::string> findTags(const std::string& page, const std::string& kind);

/// The Content-Length of a HEAD of `url` through `client` (0 when missing or unreadable); logs a
/// failed request (size 0) or a status other than 200 on standard error.
int64_t sizeFromHeader(http::Client& client, const std::string& url);

/// `web size`: fetches the page, sizes its images, fonts, linked resources and scripts with HEAD
/// requests and prints the per-kind table; `printURL` lists every resource with its size.
void webSize(const std::string& url, bool printURL);

/// The matches of one tag family ("ga", "adsense", "optimize", "woopra") in page order,
/// duplicates kept; an unknown family gives none.
std::vector<std::string> findWebTags(const std::string& page, const std::string& family);

/// `web tags`: fetches the page and prints the matches of every family in one column.
void getTags(const std::string& url);

/// The text with every byte below 0x20 other than tab, and DEL, written as "\xNN", so a value
/// from the network cannot move the cursor or change the terminal's state.
std::string escapeControls(const std::string& text);

}  // namespace zoze
