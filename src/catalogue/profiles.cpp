// The profile installer and the archive extractor.

#include "catalogue/profiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "sys/beneath.h"
#include "zip/zipreader.h"

namespace zoze {
namespace {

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

Error extractFile(zip::EntryReader& reader, const std::string& relative, uint32_t mode,
                  sys::Beneath& root) {
  auto file = root.createFile(relative, mode & 07777);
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
    root.makeDirectories(*relative, info->mode & 07777);
    err = drain(*reader);
  } else if (S_ISLNK(info->mode)) {
    err = extractLink(*reader, info->name, *relative, root);
  } else {
    err = extractFile(*reader, *relative, info->mode, root);
  }
  Error closeErr = reader->close();
  return err ? err : closeErr;
}

}  // namespace

Error unzip(const std::string& archive, const std::string& destination) {
  auto zip = zip::Archive::open(archive);
  if (!zip) return zip.error();
  sys::makeDirectories(destination, 0755);
  auto root = sys::Beneath::open(destination);
  if (!root) return root.error();
  for (uint64_t i = 0; i < zip->count(); ++i) {
    if (Error err = extractEntry(*zip, i, *root)) return err;
  }
  return zip->close();
}

}  // namespace zoze
