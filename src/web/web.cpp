#include "web/web.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_set>

#include "base/text.h"
#include "format/log.h"
#include "format/print.h"
#include "shell/file.h"
#include "tabwriter/tabwriter.h"
#include "uri/uri.h"
#include "web/url.h"

namespace zoze {
namespace {

// Covers the header requests and the page fetches; the HEAD requests for page resources run
// without it.
constexpr std::chrono::seconds kPageTimeLimit{10};

// Page patterns run on bytes (Latin-1): they are ASCII, so a page that is not valid UTF-8 is
// scanned the same way, and "." and the negated classes take any byte but the ones they exclude.
RE2::Options byteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  // 64 << 20 is 64 MiB for each pattern, shared by the compiled program and the matching cache;
  // RE2 falls back to a slower search when the cache is too small, still without backtracking.
  options.set_max_mem(64 << 20);
  return options;
}

// Calls `found` with every non-overlapping match, leftmost first: the first non-empty capture
// group when the pattern has groups, else the whole match. Nothing is kept between calls, so a
// page full of matches costs no memory beyond itself.
template <class Found>
void forEachMatch(const std::string& text, const RE2& re, Found&& found) {
  int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> submatch(groups + 1);
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, submatch.data(), groups + 1)) {
    const re2::StringPiece& whole = submatch[0];
    std::string_view value;
    if (groups == 0) {
      value = std::string_view(whole.data(), whole.size());
    } else {
      for (int g = 1; g <= groups; ++g) {
        if (submatch[g].data() != nullptr) {
          value = std::string_view(submatch[g].data(), submatch[g].size());
          break;
        }
      }
    }
    found(value);
    size_t end = static_cast<size_t>(whole.data() - text.data()) + whole.size();
    pos = whole.empty() ? end + 1 : end;
  }
}

std::vector<std::string> allMatches(const std::string& text, const RE2& re) {
  std::vector<std::string> found;
  forEachMatch(text, re, [&found](std::string_view match) { found.emplace_back(match); });
  return found;
}

// Reads the page at `url` through `client` into `page`, at most kPageScanLimit bytes of it.
http::Reply fetchPage(http::Client& client, const std::string& url, std::string& page) {
  http::Request request;
  request.url = url;
  request.timeLimit = kPageTimeLimit;
  request.bodyLimit = kPageScanLimit;
  request.sink = [&page](std::string_view piece) {
    // Grown in large steps, so that a page near the bound is not copied at every doubling.
    if (page.size() + piece.size() > page.capacity()) {
      page.reserve(std::min<size_t>(kPageScanLimit, std::max<size_t>(page.size() * 4, 1 << 20)));
    }
    page.append(piece);
    return Error();
  };
  return client.send(request);
}

// The pattern of a reference kind ("img", "link", "script", "font"), or nullptr.
const RE2* tagPattern(std::string_view kind) {
  static const RE2 img(R"(<img[^>]+\bsrc=["']([^"']+)["'])", byteOptions());
  static const RE2 link(R"(<link[^>]+\bhref=["']([^"']+)["'])", byteOptions());
  static const RE2 script(R"(<script[^>]+\bsrc=["']([^"']+)["'])", byteOptions());
  // Font files the page names itself: url(...) in its inline styles, and <link> targets such as
  // preloads, that end in a font extension (with an optional query).
  static const RE2 font(
      R"(url\(\s*["']?([^"'()\s]+\.(?:woff2|woff|ttf|otf|eot)(?:\?[^"'()\s]*)?)["']?\s*\))"
      R"(|<link[^>]+\bhref=["']([^"']+\.(?:woff2|woff|ttf|otf|eot)(?:\?[^"']*)?)["'])",
      byteOptions());
  if (kind == "img") return &img;
  if (kind == "link") return &link;
  if (kind == "script") return &script;
  if (kind == "font") return &font;
  return nullptr;
}

// The pattern of a tag family ("ga", "adsense", "optimize", "woopra"), or nullptr.
const RE2* familyPattern(std::string_view family) {
  static const RE2 ga(R"(UA-\d{8}-[0-9]*)", byteOptions());
  static const RE2 adsense(R"(ca-pub-\d{16})", byteOptions());
  static const RE2 optimize(R"(GTM-.+[0-9A-Z])", byteOptions());
  static const RE2 woopra(R"(woopra.config)", byteOptions());
  if (family == "ga") return &ga;
  if (family == "adsense") return &adsense;
  if (family == "optimize") return &optimize;
  if (family == "woopra") return &woopra;
  return nullptr;
}

// The href of the page's first <base> element that has one, or the empty text; element and
// attribute names in any letter case, as HTML reads them.
std::string pageBase(const std::string& page) {
  static const RE2 base(R"((?i)<base\s[^>]*\bhref=["']([^"']+)["'])", byteOptions());
  re2::StringPiece href;
  if (!RE2::PartialMatch(page, base, &href)) return "";
  return std::string(href);
}

void printBlock(http::Client& client, const std::string& url, const char* label,
                const std::string& suffix) {
  http::Reply reply = client.head(url);
  if (reply.error) {
    print("\nError while fetching " + url + "\n");
    // A failed request may still carry a response, so its status is shown when there is one.
    if (reply.response) {
      print("Server status: " + escapeControls(reply.response->statusText) + "\n");
    } else {
      // "No-Responce" is the program's established output, spelled so on purpose: keep it.
      print("Server status: No-Responce\n");
    }
    return;
  }
  const http::Response& response = *reply.response;
  print(std::string(label) + ": " + url + " | " + escapeControls(response.statusText) + " | " +
        response.protocol + "\n");
  // One row per header name with its first value.
  Rows rows;
  for (const http::Header& header : response.headers) {
    std::string key = header.name + suffix;
    // The comparison uses the key with its suffix, the form the rows store. A second Set-Cookie
    // header is therefore dropped.
    if (ValExistsInSlice(key, rows)) continue;
    rows.push_back({key, header.value + suffix});
  }
  for (const auto& row : sort2DArray(rows)) {
    // The key still carries the suffix here, so it goes through removeWhiteSpace before the
    // comparison with "Link".
    std::string key = removeWhiteSpace(row[0]);
    if (key == "Link") continue;
    print(escapeControls(key) + " " + escapeControls(row[1]) + "\n");
  }
}

}  // namespace

std::string escapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: where char is signed, those from 0x80 up would be negative, fall
  // below 0x20 and have UTF-8 text escaped.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      out += "\\x";
      out += hexEncode(std::string_view(reinterpret_cast<const char*>(&c), 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void HeaderDump(const std::string& url, bool includeInsecure) {
  if (!isURL(url)) {
    println("Invalid URL");
    return;
  }
  // The blocks hide a failed request's reason; a client library that cannot be loaded is said.
  if (Error err = http::libraryError()) {
    println(err);
    return;
  }
  auto [plain, secure] = getAllHTTPProtocols(url);
  http::Client client(kPageTimeLimit);
  if (includeInsecure) printBlock(client, plain, "Insecure", "\t");
  print("== [ https ] ==\n");
  printBlock(client, secure, "Secure", "");
}

std::vector<std::string> findTags(const std::string& page, const std::string& kind) {
  const RE2* pattern = tagPattern(kind);
  return pattern != nullptr ? allMatches(page, *pattern) : std::vector<std::string>();
}

int64_t sizeFromHeader(http::Client& client, const std::string& url) {
  http::Reply reply = client.head(url);
  if (reply.error) {
    logPrint("Error while downloading", url, ":", reply.error.message());
    return 0;
  }
  const http::Response& response = *reply.response;
  // Only logged: the length below is still read and returned.
  if (response.status != 200) logLine("Server return non-200 status: " + response.statusText);
  const std::string* length = response.find("Content-Length");
  if (length == nullptr) return 0;
  int64_t size = 0;
  auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
  // The whole text must be consumed: "123abc" stops at "a" and gives 0, as does a number too large
  // for 64 bits.
  if (ec != std::errc() || end != length->data() + length->size()) return 0;
  return size;
}

void webSize(const std::string& url, bool printURL) {
  if (!isURL(url)) {
    println(url + "is not a valid URL");
    return;
  }
  std::string pageURL = getCanonicalURL(url);
  // One client for the page and every HEAD, so each host costs one connection and one
  // handshake; only the page request has a time limit.
  http::Client client;
  std::string page;
  http::Reply reply = fetchPage(client, pageURL, page);
  if (reply.error) {
    println("Error: ", reply.error.message());
    return;
  }
  // References are resolved as the browser resolves them: against the URL that answered (after
  // redirects), or against the page's <base href> when it names one.
  std::string baseURL = reply.response->url.empty() ? pageURL : reply.response->url;
  if (std::string base = pageBase(page); !base.empty()) {
    if (std::string resolved = getValidURL(baseURL, base); resolved != "invalid") {
      baseURL = resolved;
    }
  }
  struct Kind {
    const char* heading;
    const char* tag;
    Rows rows;
    int64_t total = 0;
  };
  Kind kinds[] = {{"]Images[", "img", {}},
                  {"\n]FONTS[", "font", {}},
                  {"\n]CSS[", "link", {}},
                  {"\n]JS[", "script", {}}};
  for (Kind& kind : kinds) {
    println(kind.heading);
    std::unordered_set<std::string> seen;
    forEachMatch(page, *tagPattern(kind.tag), [&](std::string_view reference) {
      std::string absolute = getValidURL(baseURL, std::string(reference));
      if (absolute == "invalid" || seen.contains(absolute)) return;
      int64_t size = sizeFromHeader(client, absolute);
      kind.rows.push_back({absolute, std::to_string(size)});
      seen.insert(std::move(absolute));
      kind.total += size;
    });
    kind.rows = sort2DArray(kind.rows);
    if (printURL) {
      for (const auto& row : kind.rows) println(row[0], row[1]);
    }
  }
  const Kind& images = kinds[0];
  const Kind& fonts = kinds[1];
  const Kind& css = kinds[2];
  const Kind& js = kinds[3];
  auto pageSize = static_cast<int64_t>(page.size());
  int64_t total = pageSize + images.total + fonts.total + css.total + js.total;
  auto size = [](int64_t bytes) { return formatSize(static_cast<uint64_t>(bytes)); };
  TabWriter table([](std::string_view text) { print(text); }, 13, 1, ' ', CellAlign::Right);
  table.write("Summary\t\t\t\n");
  table.write("Type\tFiles\tSize\t\n");
  table.write("HTML\t1\t" + size(pageSize) + "\t\n");
  table.write("FONTS\t" + std::to_string(fonts.rows.size()) + "\t" + size(fonts.total) + "\t\n");
  table.write("Images\t" + std::to_string(images.rows.size()) + "\t" + size(images.total) + "\t\n");
  table.write("CSS\t" + std::to_string(css.rows.size()) + "\t" + size(css.total) + "\t\n");
  table.write("JS\t" + std::to_string(js.rows.size()) + "\t" + size(js.total) + "\t\n");
  table.write("Total\t\t" + size(total) + "\n");
  table.write("\t\t" + std::to_string(total) + "\n");
  table.flush();
}

std::vector<std::string> findWebTags(const std::string& page, const std::string& family) {
  const RE2* pattern = familyPattern(family);
  return pattern != nullptr ? allMatches(page, *pattern) : std::vector<std::string>();
}

void getTags(const std::string& url) {
  if (!isURL(url)) return;
  std::string page;
  {
    http::Client client;
    http::Reply reply = fetchPage(client, getCanonicalURL(url), page);
    if (reply.error) {
      println(reply.error.message());
      return;
    }
  }
  static const std::pair<const char*, const char*> kFamilies[] = {{"ga", "Google Analytics"},
                                                                  {"adsense", "Google AdSense"},
                                                                  {"optimize", "Google Optimize"},
                                                                  {"woopra", "Woopra"}};
  // Every line is one cell of a single column. Its width is found first, so that the lines can
  // then go out as they are found instead of millions of matches being held for the formatter.
  size_t width = 8;
  for (const auto& [family, label] : kFamilies) {
    width = std::max(width, TabWriter::cellWidth(label) + 1);
    forEachMatch(page, *familyPattern(family), [&width](std::string_view match) {
      width = std::max(width, TabWriter::cellWidth(match) + 1);
    });
  }
  TabWriter table([](std::string_view text) { print(text); }, width, 1, ' ', CellAlign::Right);
  for (const auto& [family, label] : kFamilies) {
    table.write(std::string(label) + "\t\n");
    bool any = false;
    forEachMatch(page, *familyPattern(family), [&](std::string_view match) {
      any = true;
      table.write(std::string(match) + "\t\n");
      table.flush();
    });
    if (!any) table.write("No Tags\t\n");
  }
  table.flush();
}

}  // namespace zoze
