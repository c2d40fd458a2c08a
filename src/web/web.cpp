#include "web/web.h"

#include <re2/re2.h>

#include <charconv>
#include <chrono>

#include "base/text.h"
#include "format/log.h"
#include "format/print.h"
#include "shell/file.h"
#include "tabwriter/tabwriter.h"
#include "url/url.h"
#include "web/url.h"

namespace zoze {
namespace {

constexpr std::chrono::seconds kPageTimeLimit{10};

// Page patterns run on bytes (Latin-1): they are ASCII, so a page that is not valid UTF-8 is
// scanned the same way, and "." and the negated classes take any byte but the ones they exclude.
RE2::Options byteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);
  return options;
}

// Every non-overlapping match, leftmost first: the first non-empty capture group when the
// pattern has groups, else the whole match.
std::vector<std::string> allMatches(const std::string& text, const RE2& re) {
  std::vector<std::string> found;
  int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> submatch(groups + 1);
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, submatch.data(), groups + 1)) {
    const re2::StringPiece& whole = submatch[0];
    std::string value;
    if (groups == 0) {
      value = std::string(whole);
    } else {
      for (int g = 1; g <= groups; ++g) {
        if (submatch[g].data() != nullptr) {
          value = std::string(submatch[g]);
          break;
        }
      }
    }
    found.push_back(std::move(value));
    size_t end = static_cast<size_t>(whole.data() - text.data()) + whole.size();
    pos = whole.empty() ? end + 1 : end;
  }
  return found;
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
    if (ValExistsInSlice(key, rows)) continue;
    rows.push_back({key, header.value + suffix});
  }
  for (const auto& row : sort2DArray(rows)) {
    std::string key = removeWhiteSpace(row[0]);
    if (key == "Link") continue;
    print(escapeControls(key) + " " + escapeControls(row[1]) + "\n");
  }
}

}  // namespace

std::string escapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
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
  auto [plain, secure] = getAllHTTPProtocols(url);
  http::Client client(kPageTimeLimit);
  if (includeInsecure) printBlock(client, plain, "Insecure", "\t");
  print("== [ https ] ==\n");
  printBlock(client, secure, "Secure", "");
}

std::vector<std::string> findTags(const std::string& page, const std::string& kind) {
  static const RE2 img(R"(<img[^>]+\bsrc=["']([^"']+)["'])", byteOptions());
  static const RE2 link(R"(<link[^>]+\bhref=["']([^"']+)["'])", byteOptions());
  static const RE2 script(R"(<script[^>]+\bsrc=["']([^"']+)["'])", byteOptions());
  // Font files the page names itself: url(...) in its inline styles, and <link> targets such as
  // preloads, that end in a font extension (with an optional query).
  static const RE2 font(
      R"(url\(\s*["']?([^"'()\s]+\.(?:woff2|woff|ttf|otf|eot)(?:\?[^"'()\s]*)?)["']?\s*\))"
      R"(|<link[^>]+\bhref=["']([^"']+\.(?:woff2|woff|ttf|otf|eot)(?:\?[^"']*)?)["'])",
      byteOptions());
  if (kind == "img") return allMatches(page, img);
  if (kind == "link") return allMatches(page, link);
  if (kind == "script") return allMatches(page, script);
  if (kind == "font") return allMatches(page, font);
  return {};
}

int64_t sizeFromHeader(http::Client& client, const std::string& url) {
  http::Reply reply = client.head(url);
  if (reply.error) {
    logPrint("Error while downloading", url, ":", reply.error.message());
    return 0;
  }
  const http::Response& response = *reply.response;
  if (response.status != 200) logLine("Server return non-200 status: " + response.statusText);
  const std::string* length = response.find("Content-Length");
  if (length == nullptr) return 0;
  int64_t size = 0;
  auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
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
  http::Request pageRequest;
  pageRequest.url = pageURL;
  pageRequest.timeLimit = kPageTimeLimit;
  std::string page;
  pageRequest.sink = [&page](std::string_view piece) {
    page.append(piece);
    return Error();
  };
  http::Reply reply = client.send(pageRequest);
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
  Kind kinds[] = {
      {"]Images[", "img"}, {"\n]FONTS[", "font"}, {"\n]CSS[", "link"}, {"\n]JS[", "script"}};
  for (Kind& kind : kinds) {
    println(kind.heading);
    for (const std::string& reference : findTags(page, kind.tag)) {
      std::string absolute = getValidURL(baseURL, reference);
      if (absolute == "invalid" || ValExistsInSlice(absolute, kind.rows)) continue;
      int64_t size = sizeFromHeader(client, absolute);
      kind.rows.push_back({absolute, std::to_string(size)});
      kind.total += size;
    }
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
  static const RE2 ga(R"(UA-\d{8}-[0-9]*)", byteOptions());
  static const RE2 adsense(R"(ca-pub-\d{16})", byteOptions());
  static const RE2 optimize(R"(GTM-.+[0-9A-Z])", byteOptions());
  static const RE2 woopra(R"(woopra.config)", byteOptions());
  if (family == "ga") return allMatches(page, ga);
  if (family == "adsense") return allMatches(page, adsense);
  if (family == "optimize") return allMatches(page, optimize);
  if (family == "woopra") return allMatches(page, woopra);
  return {};
}

void getTags(const std::string& url) {
  if (!isURL(url)) return;
  std::string page;
  {
    http::Client client(kPageTimeLimit);
    http::Reply reply = client.get(getCanonicalURL(url), page);
    if (reply.error) {
      println(reply.error.message());
      return;
    }
  }
  static const std::pair<const char*, const char*> kFamilies[] = {{"ga", "Google Analytics"},
                                                                  {"adsense", "Google AdSense"},
                                                                  {"optimize", "Google Optimize"},
                                                                  {"woopra", "Woopra"}};
  TabWriter table([](std::string_view text) { print(text); }, 8, 1, ' ', CellAlign::Right);
  for (const auto& [family, label] : kFamilies) {
    table.write(std::string(label) + "\t\n");
    std::vector<std::string> matches = findWebTags(page, family);
    if (matches.empty()) table.write("No Tags\t\n");
    for (const std::string& match : matches) table.write(match + "\t\n");
  }
  table.flush();
}

}  // namespace zoze
