#include "inspect/fileinspect.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "filetype/filetype.h"
#include "format/print.h"
#include "shell/file.h"
#include "sys/sys.h"

namespace zoze {

namespace {

// Identification never needs more than the database's head, so a huge file answers at once.
// A file that cannot be opened or read leaves no data, which identifies as nothing.
std::string readHead(const std::string& path) {
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) return {};
  std::string head(kSignatureBytes, '\0');
  auto got = file->readFull(head.data(), head.size());
  if (!got) return {};
  head.resize(*got);
  return head;
}

// Each item followed by " | ", so that the line ends with the separator too.
std::string barList(const std::vector<std::string>& items) {
  std::string line;
  for (const auto& item : items) line.append(item).append(" | ");
  return line;
}

}  // namespace

void detectFileType(const std::string& path, bool extension, bool mime, bool type, bool best) {
  auto matches = matchSignatures(readHead(path));
  if (matches.empty()) {
    println("Unable to detect file type.");
    return;
  }
  const FileSignature& first = *matches.front();
  if (extension || mime || type) {
    if (extension) println(first.extension);
    if (mime) println(first.mime);
    if (type) println(categoryName(first.category));
    return;
  }
  if (best) {
    println(categoryName(first.category));
    println(first.extension);
    println(first.mime);
    return;
  }
  std::vector<std::string> categories, extensions, mimes;
  for (const FileSignature* match : matches) {
    categories.emplace_back(categoryName(match->category));
    extensions.emplace_back(match->extension);
    mimes.emplace_back(match->mime);
  }
  println(barList(categories));
  println(barList(removeDuplicatesUnordered(extensions)));
  println(barList(removeDuplicatesUnordered(mimes)));
}

std::string getHeader(const std::string& path, long start, long count) {
  // Checked before anything is opened: the window is the only memory the range may address.
  if (start < 0 || count < 0 || start > kHeaderWindow || count > kHeaderWindow - start) {
    println(fmt::format("byte range outside the first {} bytes of the file: start {}, count {}",
                        kHeaderWindow, start, count));
    return {};
  }
  std::array<char, kHeaderWindow> window{};
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) {
    // Reading goes on without a file, as a read on a closed handle would: it reads nothing and
    // says so, and the window stays all zero.
    println(file.error());
    println("invalid argument");
  } else {
    auto got = file->readFull(window.data(), window.size());
    if (!got) {
      println(got.error());
    } else if (*got == 0) {
      println("EOF");
    } else if (*got < window.size()) {
      println("unexpected EOF");
    }
    ignore(file->close());
  }
  return hexEncode(std::string_view(window.data() + start, static_cast<size_t>(count)));
}

}  // namespace zoze
