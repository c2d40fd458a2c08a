// The release catalogue client and the `versions` command.

#include <nlohmann/json.hpp>

#include "catalogue/versions.h"
#include "format/print.h"
#include "http/http.h"
#include "network/download.h"
#include "shell/commands.h"
#include "sys/target.h"

namespace zoze {
namespace {

// The release catalogue host is a build setting (cmake -DZOZE_CATALOGUE_HOST=name).
constexpr const char* kCatalogueURL = "https://" ZOZE_CATALOGUE_HOST;

// A catalogue document is a few hundred bytes; a body beyond this is no answer of the catalogue.
constexpr size_t kMaxDocumentSize = size_t{1} << 20;

// Reads the events of a JSON document and keeps the string value of one member of the top-level
// object. The parser still checks the whole document, so a broken one gives nothing.
struct MemberReader {
  using json = nlohmann::json;
  const std::string& wanted;
  std::string value;
  int depth = 0;
  bool atWanted = false;

  // A value at the top level of the object: it is the member's when the key matched.
  bool scalar(const std::string* text) {
    if (depth == 0) return false;  // the document is not an object
    if (depth == 1 && atWanted) value = text ? *text : "";
    atWanted = false;
    return true;
  }
  bool null() { return scalar(nullptr); }
  bool boolean(bool) { return scalar(nullptr); }
  bool number_integer(json::number_integer_t) { return scalar(nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(nullptr); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(nullptr); }
  bool string(std::string& text) { return scalar(&text); }
  bool binary(json::binary_t&) { return scalar(nullptr); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return depth == 0 ? false : open(); }
  bool end_object() { return --depth, true; }
  bool end_array() { return --depth, true; }
  bool key(std::string& name) {
    if (depth == 1) atWanted = name == wanted;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
  bool open() {
    if (depth == 1 && atWanted) value.clear();
    atWanted = false;
    ++depth;
    return true;
  }
};

}  // namespace

std::string fetchContent(const std::string& url) {
  std::string body;
  http::Request request;
  request.url = url;
  // The catalogue is reached over https, and a redirect never takes it to plain http.
  request.httpsOnly = true;
  request.sink = [&body](std::string_view piece) -> Error {
    if (body.size() + piece.size() > kMaxDocumentSize) {
      return Error("catalogue document larger than 1 MiB");
    }
    body.append(piece);
    return {};
  };
  http::Client client;
  auto reply = client.send(request);
  if (reply.error) {
    println(reply.error);
    return "";
  }
  return body;
}

std::string exportJSONfromAPI(const std::string& name, const std::string& document) {
  MemberReader reader{name, "", 0, false};
  if (!nlohmann::json::sax_parse(document, &reader)) return "";
  return reader.value;
}

std::string getVersions(const std::string& tool, const Fetcher& fetch) {
  std::string content = fetch(std::string(kCatalogueURL) + "/lang/version.json?lang=" + tool);
  if (content.empty()) return "";
  return exportJSONfromAPI(tool, content);
}

std::string fetchAPIURL(const std::string& tool, const Fetcher& fetch) {
  std::string content = fetch(std::string(kCatalogueURL) + "/lang/fetchrooturl.json?lang=" + tool);
  return exportJSONfromAPI("download", content);
}

std::string buildOSDownloadFile(const std::string& tool, const std::string& os,
                                const std::string& arch) {
  std::string system = os.empty() || os == "current" ? kTargetOS : os;
  std::string machine = arch.empty() || arch == "current" ? kTargetArch : arch;
  std::string extension = ".tar.gz";
  if (system == "windows" && (tool == "go" || tool == "tinygo")) extension = ".zip";
  if (system == "windows" && tool == "rust") extension = ".msi";
  if (system == "darwin" && tool == "rust") extension = ".pkg";

  if (tool == "go" || tool == "tinygo") return "." + system + "-" + machine + extension;
  if (tool == "rust") {
    std::string mapped = "N/A";
    if (machine == "32" || machine == "386" || machine == "32bit") mapped = "i686";
    if (machine == "64" || machine == "x64" || machine == "amd64") mapped = "x86_64";
    // The vendor field between the architecture and the OS is left empty.
    return "-" + mapped + "--" + system + "-gnu" + extension;
  }
  if (tool == "php" || tool == "nginx") return system == "windows" ? ".zip" : ".tar.gz";
  return "N/A";
}

void cmdVersions(cli::Command& cmd) {
  cmd.spec = "[-d] [-u] TOOL [OS] [ARCH]";
  cmd.longDescription = "Available Options: go, tinygo, rust, php, nginx";
  std::string& toolVersions =
      cmd.stringArg("TOOL", "", "Available Options: go, tinygo, rust, php, nginx");
  std::string& osVersions =
      cmd.stringArg("OS", "current",
                    "Operating System Options: Default current, windows, linux, darwin, freebsd");
  std::string& osArch =
      cmd.stringArg("ARCH", "current",
                    "Architecture Options: Default current, amd64, 386, arm64, armv6l, ppc64, "
                    "ppc64le, s390x");
  cmd.choices("TOOL", {"go", "tinygo", "rust", "php", "nginx"});
  cmd.choices("OS", {"current", "windows", "linux", "darwin", "freebsd"});
  cmd.choices("ARCH", {"current", "amd64", "386", "arm64", "armv6l", "ppc64", "ppc64le", "s390x"});
  bool& linkVersions = cmd.boolOpt("u", false, "Get the download URL");
  bool& downVersions = cmd.boolOpt("d", false, "Download File");
  cmd.action = [&toolVersions, &osVersions, &osArch, &linkVersions, &downVersions] {
    std::string version = getVersions(toolVersions);
    if (version.empty()) {
      println("Unknown Application or N/A Version");
      return;
    }
    println(version);
    std::string suffix = buildOSDownloadFile(toolVersions, osVersions, osArch);
    if (linkVersions) println(fetchAPIURL(toolVersions) + suffix);
    if (downVersions) {
      println("Downloading " + toolVersions);
      download(fetchAPIURL(toolVersions) + suffix);
    }
  };
}

}  // namespace zoze
