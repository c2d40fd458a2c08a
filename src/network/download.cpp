#include "network/download.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "downloader/downloader.h"
#include "format/print.h"
#include "shell/file.h"
#include "shell/variables.h"
#include "sys/regularfile.h"
#include "sys/sys.h"

namespace zoze {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);
// The poll sleeps in slices so that the end of a transfer is seen at once, not up to a whole
// interval later.
constexpr auto kPollSlice = std::chrono::milliseconds(10);

void showProgress(const downloader::Transfer& transfer) {
  uint64_t size = transfer.size();
  uint64_t done = transfer.bytesTransferred();
  streamBar.set(size > 0 ? static_cast<int64_t>(static_cast<unsigned __int128>(done) * 100 / size)
                         : 0);
  streamBar.setBytes(done, size);
}

}  // namespace

void failDownload(const std::string& url, const Error& error) {
  exitWithMessage(stderr, fmt::format("Error downloading {}: {}", url, error.message()));
}

std::string finalName(const std::string& url, const std::string& savedName) {
  std::string last = baseName(url);
  size_t marker = last.find("?f=");
  if (marker == std::string::npos) return savedName;
  std::string name = downloader::serverFileName(last.substr(marker + 3));
  return name.empty() ? savedName : name;
}

std::string download(const std::string& url) {
  auto name = tryDownload(url);
  if (!name) failDownload(url, name.error());
  return *name;
}

Result<std::string> tryDownload(const std::string& url) {
  auto started = downloader::Transfer::start(url);
  if (!started) return started.error();
  downloader::Transfer& transfer = **started;
  transfer.waitReady();
  // The rate counts only what this run moves: the bar's clock starts at the bytes kept.
  streamBar.setBytes(transfer.bytesKept(), transfer.size());
  streamBar.start();
  while (!transfer.isComplete()) {
    showProgress(transfer);
    auto until = std::chrono::steady_clock::now() + kPollInterval;
    while (!transfer.isComplete() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kPollSlice);
    }
  }
  showProgress(transfer);
  streamBar.set(100);
  streamBar.finish();
  if (transfer.error()) return transfer.error();

  const std::string& saved = transfer.fileName();
  std::string name = finalName(url, saved);
  if (baseName(url) != saved && name != saved) {
    // Only a regular file is replaced: a link, directory or device of that name stays.
    auto there = sys::linkStatus(name);
    if (there && *there && !(*there)->isRegular()) {
      return Error(name + " exists and is not a regular file");
    }
    // A failed rename leaves the file under the downloader's name; the report names the final
    // name all the same, as callers look for it there.
    (void)sys::renameFile(saved, name);
  }
  println("Downloaded to: " + name);
  return name;
}

}  // namespace zoze
