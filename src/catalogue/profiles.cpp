// The profile installer and the archive extractor.

#include "catalogue/profiles.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "digest/digest.h"
#include "format/print.h"
#include "http/http.h"
#include "network/download.h"
#include "progress/progress.h"
#include "shell/file.h"
#include "shell/release.h"
#include "shell/variables.h"
#include "sys/beneath.h"
#include "sys/sys.h"
#include "sys/tree.h"
#include "zip/zipreader.h"

namespace zoze {
namespace {

// The maker's hosts are build settings (cmake -DZOZE_DOWNLOAD_HOST=name -DZOZE_TOOLS_HOST=name).
constexpr const char* kDownloadHostURL = "https://" ZOZE_DOWNLOAD_HOST;
constexpr const char* kToolsHostURL = "https://" ZOZE_TOOLS_HOST;
constexpr const char* kLoadTool = "/usr/bin/tmux-mem-cpu-load";

// A link target longer than this is no path a profile ships.
constexpr size_t kMaxLinkTarget = 4096;

// The path relative to the destination that `name` stands for, cleaned; nullopt when it is
// absolute or climbs out through "..".
std::optional<std::string> insidePath(const std::string& name) {
  if (name.starts_with("/")) return std::nullopt;
  std::string cleaned = std::filesystem::path(name).lexically_normal().string();
  while (cleaned.ends_with("/")) cleaned.pop_back();
  if (cleaned == ".") cleaned.clear();
  if (cleaned == ".." || cleaned.starts_with("../")) return std::nullopt;
  return cleaned;
}

// Reads the rest of the entry and discards it, so that its CRC-32 and size are checked.
Error drain(zip::EntryReader& reader) {
  char buffer[16384];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) return {};
  }
}

Error extractLink(zip::EntryReader& reader, const std::string& name, const std::string& relative,
                  sys::Beneath& root) {
  std::string target;
  char buffer[4096];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) break;
    target.append(buffer, *n);
    if (target.size() > kMaxLinkTarget) return Error("illegal link target: " + name);
  }
  std::string parent = std::filesystem::path(relative).parent_path().string();
  if (target.empty() || target.find('\0') != std::string::npos || target.starts_with("/") ||
      !insidePath(parent.empty() ? target : parent + "/" + target)) {
    return Error("illegal link target: " + name + " -> " + target);
  }
  return root.makeSymlink(target, relative);
}

// The permission bits an extracted entry keeps: set-user-id, set-group-id and sticky bits from
// an archive are dropped, as unzip does by default, so a root-owned 4755 file never appears in
// a home directory.
constexpr uint32_t kExtractedBits = 0777;

Error extractFile(zip::EntryReader& reader, const std::string& relative, uint32_t mode,
                  sys::Beneath& root) {
  auto file = root.createFile(relative, mode & kExtractedBits);
  if (!file) return file.error();
  std::string buffer(1 << 16, '\0');
  for (;;) {
    auto n = reader.read(buffer.data(), buffer.size());
    if (!n) return n.error();
    if (*n == 0) break;
    if (Error err = file->write(std::string_view(buffer.data(), *n))) return err;
  }
  return file->close();
}

Error extractEntry(zip::Archive& archive, uint64_t index, sys::Beneath& root) {
  auto info = archive.entry(index);
  if (!info) return info.error();
  auto reader = archive.openEntry(index);
  if (!reader) return reader.error();
  auto relative = insidePath(info->name);
  if (!relative) return Error("illegal file path: " + info->name);
  Error err;
  if (S_ISDIR(info->mode)) {
    // A directory that cannot be made shows up at the first file that needs it.
    ignore(root.makeDirectories(*relative, info->mode & kExtractedBits));
    err = drain(*reader);
  } else if (S_ISLNK(info->mode)) {
    err = extractLink(*reader, info->name, *relative, root);
  } else {
    err = extractFile(*reader, *relative, info->mode, root);
  }
  Error closeErr = reader->close();
  return err ? err : closeErr;
}

// A configuration path that a profile moves aside while it unpacks its archives.
struct Aside {
  std::string path;
  std::string old;
  bool moved = false;
};

std::vector<Aside> moveAside(const std::string& home, std::initializer_list<const char*> names) {
  std::vector<Aside> items;
  for (const char* name : names) {
    Aside item{home + name, home + name + "-old"};
    // A configuration that is not there yet (a first installation) is nothing to move.
    item.moved = !sys::renameFile(item.path, item.old);
    items.push_back(std::move(item));
  }
  return items;
}

// Puts back what this run moved aside; what the failed unpacking wrote in its place goes.
void moveBack(const std::vector<Aside>& items) {
  for (const auto& item : items) {
    if (!item.moved) continue;
    Error err = sys::removeTree(item.path, sys::RemoveRoot::Yes);
    if (!err) err = sys::renameFile(item.old, item.path);
    if (err) {
      println(err);
    } else {
      println("Moving " + item.old + " back to " + item.path);
    }
  }
}

// Ends a profile that failed: the bars stop, what this run downloaded is removed, the reason
// goes to standard error and the process ends with status 1.
[[noreturn]] void failProfile(const std::vector<std::string>& downloaded, const Error& err) {
  stopGroup();
  for (const auto& archive : downloaded) ignore(sys::removeFile(archive));
  exitWithMessage(stderr, err.message());
}

// Fetches one of the maker's archives into the working directory once its signed manifest
// holds, and checks the file against the manifest's SHA-256; on any failure ends the profile,
// removing what was downloaded.
std::string fetchArchive(http::Client& client, const std::string& url,
                         std::vector<std::string>& downloaded) {
  std::string name = baseName(url);
  auto manifest = fetchManifest(client, url, name, "profile");
  if (!manifest) failProfile(downloaded, manifest.error());
  auto saved = tryDownload(url);
  if (!saved) {
    failProfile(downloaded,
                Error(fmt::format("Error downloading {}: {}", url, saved.error().message())));
  }
  downloaded.push_back(*saved);
  auto digest = digestFile(DigestKind::SHA256, *saved);
  if (!digest) failProfile(downloaded, Error("profile: " + digest.error().message()));
  if (Error err = matchesManifest(*manifest, *digest, "profile")) failProfile(downloaded, err);
  return *saved;
}

// Unpacks the archives over the home directory. On the first failure the moved-aside
// configuration comes back and the profile ends (failProfile), taking the archives with it.
void unpack(const std::vector<std::string>& archives, const std::string& home,
            const std::vector<Aside>& aside) {
  for (const auto& archive : archives) {
    if (Error err = unzip(archive, home + "/")) {
      stopGroup();
      moveBack(aside);
      failProfile(archives, err);
    }
  }
}

// The home directory the profiles go into and the bars they show; false (with the reason
// printed) when there is no home directory or the bars cannot be shown. A build that trusts no
// key installs nothing: that ends the process with status 1 before anything is fetched.
bool startProfile(std::string& home) {
  if (!trustedReleaseKey()) failProfile({}, noTrustedKey("profile"));
  home = currentUser.homeDir;
  if (home.empty()) {
    println("No home directory known for the current user: no profile installed");
    return false;
  }
  if (Error err = startGroup({downloadsBar, streamBar, filesBar})) {
    println(err);
    return false;
  }
  return true;
}

// Copies the shipped load tool into place. The copy gets the shipped tool's permission bits
// (set-id bits dropped): a plain copy would come out without the execute bits.
void installLoadTool(const std::string& shipped) {
  if (CopyFile(shipped, kLoadTool)) return;
  auto info = sys::statPath(shipped);
  auto installed = sys::File::open(kLoadTool, sys::File::Mode::Read);
  if (info && installed) (void)sys::changeMode(*installed, info->mode & 0777);
}

}  // namespace

void profileTMUX() {
  std::string home;
  if (!startProfile(home)) return;
  std::string root = kDownloadHostURL;
  http::Client client;
  std::vector<std::string> downloaded;
  downloadsBar.setPostfix(" tmux");
  std::string tmuxArchive = fetchArchive(client, root + "/tools/tmux.zip", downloaded);
  downloadsBar.increment();
  downloadsBar.setPostfix(" byobu");
  std::string byobuArchive = fetchArchive(client, root + "/tools/byobu.zip", downloaded);
  downloadsBar.increment();

  filesBar.setPostfix(" Renaming directories");
  std::vector<Aside> aside = moveAside(home, {"/.tmux", "/.byobu"});
  filesBar.increment();
  filesBar.setPostfix(" Uncompressing files");
  unpack({tmuxArchive, byobuArchive}, home, aside);
  filesBar.increment();
  filesBar.setPostfix(" Removing downloads");
  // Removing downloads and old copies is tidying up: the profile is in place whatever it leaves.
  ignore(sys::removeFile(tmuxArchive));
  ignore(sys::removeFile(byobuArchive));
  filesBar.increment();
  filesBar.setPostfix(" Removing old files");
  for (const auto& item : aside) ignore(sys::removeTree(item.old, sys::RemoveRoot::Yes));
  filesBar.increment();
  filesBar.setPostfix(" Removing old load tool");
  ignore(sys::removeFile(kLoadTool));
  filesBar.increment();
  filesBar.setPostfix(" Copy new load tool");
  installLoadTool(home + "/.tmux/vendor/tmux-mem-cpu-load/tmux-mem-cpu-load");
  filesBar.increment();
  filesBar.setPostfix(" Updating config symlink");
  ignore(sys::removeFile(home + "/.tmux.conf"));
  filesBar.increment();
  symlink(home + "/.tmux/.tmux.conf", home + "/.tmux.conf");
  filesBar.increment();
  stopGroup();
  print("tmux installation Finished.\n");
}

void profileVIM() {
  downloadsBar = ProgressBar("Downloads", 1);
  filesBar = ProgressBar("Files", 4);
  std::string home;
  if (!startProfile(home)) return;
  http::Client client;
  std::vector<std::string> downloaded;
  downloadsBar.setPostfix(" vim");
  std::string archive =
      fetchArchive(client, std::string(kToolsHostURL) + "/tools/vim.zip", downloaded);
  downloadsBar.increment();

  filesBar.setPostfix(" Renaming directories");
  std::vector<Aside> aside = moveAside(home, {"/.vim", "/.vimrc"});
  filesBar.increment();
  filesBar.setPostfix(" Uncompressing files");
  unpack({archive}, home, aside);
  filesBar.increment();
  filesBar.setPostfix(" Removing downloads");
  ignore(sys::removeFile(archive));
  filesBar.increment();
  filesBar.setPostfix(" Removing old files");
  ignore(sys::removeTree(home + "/.vim-old", sys::RemoveRoot::Yes));
  ignore(sys::removeFile(home + "/.vimrc-old"));
  filesBar.increment();
  stopGroup();
  print("vim installation Finished.\n");
}

Error unzip(const std::string& archive, const std::string& destination) {
  auto zip = zip::Archive::open(archive);
  if (!zip) return zip.error();
  // A destination that cannot be made is reported by the open below.
  ignore(sys::makeDirectories(destination, 0755));
  auto root = sys::Beneath::open(destination);
  if (!root) return root.error();
  for (uint64_t i = 0; i < zip->count(); ++i) {
    if (Error err = extractEntry(*zip, i, *root)) return err;
  }
  return zip->close();
}

}  // namespace zoze
