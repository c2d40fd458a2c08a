#include "shell/file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <unordered_set>

#include "format/duration.h"
#include "format/log.h"
#include "format/print.h"
#include "format/utf8.h"
#include "sys/beneath.h"
#include "sys/sys.h"

namespace zoze {
namespace {

// Unicode's White_Space property.
bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string baseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t start = path.find_last_of('/', end);
  // For "/a/b//" end is 3 and start is 2, so one character from index 3 is taken: "b".
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool fileExists(const std::string& path) {
  auto info = sys::statPath(path);
  if (!info) return !sys::isNotExist(info.error());
  return !info->isDirectory();
}

Error CopyFile(const std::string& src, const std::string& dst) {
  auto source = sys::statPath(src);
  if (!source) return source.error();
  if (!source->isRegular()) {
    return Error(fmt::format("CopyFile: non-regular source file {} ({})", baseName(src),
                             quote(sys::modeString(source->mode))));
  }
  auto dest = sys::statPath(dst);
  if (!dest) {
    if (!sys::isNotExist(dest.error())) return dest.error();
  } else {
    if (!dest->isRegular()) {
      return Error(fmt::format("CopyFile: non-regular destination file {} ({})", baseName(dst),
                               quote(sys::modeString(dest->mode))));
    }
    if (sys::sameFile(*dest, *source)) return {};
  }
  if (!sys::hardLink(src, dst)) return {};
  return copyFileContents(src, dst);
}

Error copyFileContents(const std::string& src, const std::string& dst) {
  auto in = sys::File::open(src, sys::File::Mode::Read);
  if (!in) return in.error();
  auto out = sys::File::open(dst, sys::File::Mode::ReadWriteTruncate, 0666);
  if (!out) return out.error();
  Error err = sys::copyData(*in, *out);
  if (!err) err = out->sync();
  Error closeErr = out->close();
  if (!err) err = closeErr;
  return err;
}

void symlink(const std::string& target, const std::string& linkPath) {
  if (Error err = sys::symbolicLink(target, linkPath)) {
    exitWithMessage(stdout, err.message());
  }
}

bool writable(const std::string& directory) {
  std::string probe = directory + "/kelwritetest";
  // Created exclusively and without following links: a link planted under the probe's name
  // must not make a superuser create or change the file it points to. What stands there already
  // (a stale probe, such a link) is removed, never followed, and the probe tried once more.
  auto file = sys::createNew(probe, 0600);
  if (!file && file.error().code() == EEXIST && !sys::removeFile(probe)) {
    file = sys::createNew(probe, 0600);
  }
  if (!file) {
    if (sys::isPermission(file.error())) {
      print(fmt::format("Unable to write to {}, permission denied\n", directory));
    }
    return false;
  }
  ignore(file->close());
  ignore(sys::removeFile(probe));
  return true;
}

int64_t fileSize(const std::string& path) {
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) logFatal(file.error().message());
  auto info = file->stat();
  if (!info) logFatal(info.error().message());
  return info->size;
}

size_t FindInArray(const std::vector<std::string>& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return i;
  }
  return list.size();
}

bool ValExistsInSlice(const std::string& text, const std::vector<std::vector<std::string>>& table) {
  for (const auto& row : table) {
    if (!row.empty() && row[0] == text) return true;
  }
  return false;
}

std::string removeWhiteSpace(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = decodeUtf8(text, i, cp);
    // A byte that is not valid UTF-8 stands for itself and is never white space.
    if (n == 0) {
      // Stepping one byte here keeps the loop moving, since n is 0.
      out += text[i++];
      continue;
    }
    if (!isUnicodeSpace(cp)) out.append(text, i, n);
    i += n;
  }
  return out;
}

std::vector<std::string> removeDuplicatesUnordered(const std::vector<std::string>& list) {
  std::unordered_set<std::string> seen(list.begin(), list.end());
  return {seen.begin(), seen.end()};
}

std::string ISO8601DateFileSafe() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000 and 1. Without padding
  // the texts do not sort by date.
  return fmt::format("{}-{}-{}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

RunningTime runningtime(const std::string& label) {
  logPrint("Start:\t", label);
  return {label, std::chrono::steady_clock::now()};
}

void track(const std::string& label, std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  logPrint("End:\t", label, "took",
           durationText(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
}

}  // namespace zoze
