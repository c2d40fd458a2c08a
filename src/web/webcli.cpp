// The `web` commands: headers, protocol, size and tags.

#include "shell/commands.h"
#include "web/url.h"
#include "web/web.h"

namespace zoze {
namespace {

// kPageScanLimit in words.
constexpr const char* kScanLimitText =
    "Only the first 32 MiB of the page are read and scanned; the rest is not fetched.";
// Ties the wording above to the number: 32 << 20 is 33554432 bytes, so changing kPageScanLimit
// stops the build until the help text is changed too.
static_assert(kPageScanLimit == 32 << 20);

}  // namespace

void cmdWebHeaders(cli::Command& cmd) {
  cmd.spec = "[-i] URL";
  cmd.longDescription = "Print HTTP Headers";
  bool& insecureHeaders = cmd.boolOpt("i", false, "Include Insecure Headers");
  std::string& myURL = cmd.stringArg("URL", "", "URL to check");
  // The captures bind to the objects boolOpt and stringArg refer to, not to this function's
  // locals, so the action reads what they hold when it runs; capturing copies would fix the values
  // held now.
  cmd.action = [&insecureHeaders, &myURL] { HeaderDump(myURL, insecureHeaders); };
}

void cmdWebProto(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.longDescription = "Print Max HTTP Protocol";
  std::string& myURL = cmd.stringArg("URL", "", "URL to check");
  cmd.action = [&myURL] { webProto(myURL); };
}

void cmdWebSize(cli::Command& cmd) {
  cmd.spec = "[-p] URL";
  cmd.longDescription = std::string("Print approximate size of content. ") + kScanLimitText;
  std::string& myURL = cmd.stringArg("URL", "", "URL to check");
  // Changes only the listing: every resource found is sized with a HEAD request either way, and
  // the summary table still follows.
  bool& printURL = cmd.boolOpt("p", false, "Print Detected URLs");
  cmd.action = [&myURL, &printURL] { webSize(myURL, printURL); };
}

void cmdWebTags(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.longDescription = std::string("Print Detected Tags. ") + kScanLimitText;
  std::string& myURL = cmd.stringArg("URL", "", "URL to check");
  cmd.action = [&myURL] { getTags(myURL); };
}

}  // namespace zoze
