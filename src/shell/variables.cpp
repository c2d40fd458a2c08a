#include "shell/variables.h"

namespace zoze {

Error lastErr;

const std::map<std::string, std::string> mimeByExtension = {
    {"css", "text/css"},       {"htm", "text/html"},         {"html", "text/html"},
    {"js", "text/javascript"}, {"json", "application/json"}, {"svg", "image/svg+xml"},
    {"xml", "text/xml"},
};

ProgressBar downloadsBar;
ProgressBar streamBar;
ProgressBar filesBar;
sys::UserAccount currentUser;
std::string executablePath;

void initStartupState() {
  if (auto path = sys::executablePath()) executablePath = *path;
  downloadsBar = ProgressBar("Downloads", 2);
  streamBar = ProgressBar("Stream", 100);
  filesBar = ProgressBar("Files", 8);
  auto account = sys::lookupUserId(sys::realUserId());
  if (account) {
    currentUser = *account;
  } else {
    // A failed lookup does not stop the start-up: currentUser keeps its empty fields and lastErr
    // holds the reason.
    lastErr = account.error();
  }
}

}  // namespace zoze
