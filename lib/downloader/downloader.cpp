#include "downloader/downloader.h"

#include <fmt/format.h>

#include <chrono>

#include "http/http.h"
#include "sys/regularfile.h"
#include "sys/sys.h"
#include "uri/uri.h"

namespace zoze::downloader {
namespace {

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 5987's ext-value: charset "'" [language] "'" percent-encoded bytes.
std::string decodeExtValue(std::string_view value) {
  // In "UTF-8''a%20b.txt" the quotes are at 5 and 6, so the charset is the first five bytes and
  // decoding starts at 7. Each failure below returns the empty text, which makes
  // dispositionFileName use the plain form.
  size_t first = value.find('\'');
  if (first == std::string_view::npos) return "";
  size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return "";
  std::string_view charset = value.substr(0, first);
  bool latin1 = equalFold(charset, "iso-8859-1");
  if (!latin1 && !equalFold(charset, "utf-8")) return "";
  std::optional<std::string> decoded = percentDecode(value.substr(second + 1));
  if (!decoded) return "";
  const std::string& bytes = *decoded;
  if (!latin1) return bytes;
  std::string utf8;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // Latin-1 values equal their Unicode code points, so two UTF-8 bytes are enough: 0xE9
      // becomes 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// The byte count of a Content-Length value; 0 when it is missing or no plain number.
uint64_t contentLength(const http::Response& response) {
  // header() hands back a copy: keep it alive while the view into it is read.
  const std::string value = response.header("Content-Length");
  std::string_view text = trim(value);
  if (text.empty() || text.size() > 19) return 0;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// The first byte of the answer's Content-Range, or nothing.
std::optional<uint64_t> rangeStart(const http::Response& response) {
  return contentRangeStart(response.header("Content-Range"));
}

bool acceptsRanges(const http::Response& response) {
  return equalFold(trim(response.header("Accept-Ranges")), "bytes");
}

// The size of the file at `name`, or nothing when there is none; an error when something other
// than a regular file is there: it is neither resumed nor replaced.
Result<std::optional<uint64_t>> existingSize(const std::string& name) {
  auto info = sys::linkStatus(name);
  if (!info) return info.error();
  if (!*info) return std::optional<uint64_t>();
  if (!(*info)->isRegular()) return Error(name + " exists and is not a regular file");
  return std::optional<uint64_t>(static_cast<uint64_t>((*info)->size));
}

// The validator kept on a partial file, empty when it has none.
std::string keptValidator(const std::string& name) {
  return sys::getAttribute(name, std::string(kValidatorAttribute)).value_or("");
}

std::string validatorOf(const http::Response& response) {
  return rangeValidator(response.header("Etag"), response.header("Last-Modified"));
}

Error tooLarge(uint64_t existing, uint64_t expected) {
  return Error(
      fmt::format("Existing file ({} bytes) is larger than remote ({} bytes)", existing, expected));
}

}  // namespace

std::string dispositionFileName(std::string_view header) {
  // The disposition type, then "; name=value" parameters whose values are tokens or quoted
  // strings.
  std::string plain;
  // Both forms are kept until the end, so "filename*" wins whichever order the header gives them
  // in.
  std::string extended;
  size_t i = header.find(';');
  // At the top of each round i is at the ";" before a parameter, or is npos once none is left.
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    size_t equals = header.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string_view name = trim(header.substr(i, equals - i));
    i = equals + 1;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    std::string value;
    if (i < header.size() && header[i] == '"') {
      for (++i; i < header.size() && header[i] != '"'; ++i) {
        // A backslash makes the next character literal, so \" adds a quote instead of ending the
        // value. A ";" within the quotes is kept as well.
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        value += header[i];
      }
      if (i < header.size()) ++i;  // the closing quote
      i = header.find(';', i);
    } else {
      size_t end = header.find(';', i);
      value = std::string(trim(header.substr(i, end == std::string_view::npos ? end : end - i)));
      i = end;
    }
    if (equalFold(name, "filename")) {
      plain = value;
    } else if (equalFold(name, "filename*")) {
      extended = decodeExtValue(value);
    }
  }
  return extended.empty() ? plain : extended;
}

std::string plainFileName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string plain;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be dropped, losing the
    // non-ASCII letters of UTF-8 names.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    plain += c;
  }
  // Tested after the control characters are gone, because removing one can leave "..", as in
  // ".\x01.".
  if (plain == "." || plain == "..") return "";
  return plain;
}

std::string serverFileName(std::string_view name) {
  std::string plain = plainFileName(name);
  size_t dots = plain.find_first_not_of('.');
  return dots == std::string::npos ? std::string() : plain.substr(dots);
}

Result<std::string> chooseFileName(const std::string& url, std::string_view contentDisposition) {
  if (!contentDisposition.empty()) {
    std::string name = serverFileName(dispositionFileName(contentDisposition));
    if (!name.empty()) return name;
  }
  std::optional<std::string> path = urlPath(url);
  if (path && !path->empty() && path->back() != '/') {
    std::string name = plainFileName(*path);
    if (!name.empty()) return name;
  }
  return Error("No filename could be determined");
}

std::string rangeValidator(std::string_view etag, std::string_view lastModified) {
  etag = trim(etag);
  // A weak tag cannot stand in If-Range (RFC 9110, 13.1.5): it does not promise the same bytes.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return std::string(etag);
  return std::string(trim(lastModified));
}

Plan planExisting(std::optional<uint64_t> existing, uint64_t expected, bool resumable) {
  if (!existing) return Plan::Create;
  if (expected > 0 && *existing == expected) return Plan::Complete;
  if (*existing > expected) return Plan::TooLarge;
  if (resumable && *existing < expected) return Plan::Resume;
  return Plan::Create;
}

Result<std::unique_ptr<Transfer>> Transfer::start(const std::string& url) {
  if (!urlPath(url)) return Error(fmt::format("parse \"{}\": invalid URL", url));
  std::unique_ptr<Transfer> transfer(new Transfer(url));
  // The thread keeps this raw pointer. It stays valid because moving the unique_ptr does not move
  // the object, and the destructor joins the thread before the members go.
  Transfer* self = transfer.get();
  transfer->thread_ = std::thread([self] { self->run(); });
  return transfer;
}

Transfer::~Transfer() {
  // Set before the join; otherwise the destructor would sit through the rest of the download. Both
  // requests hold a pointer to this flag.
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void Transfer::waitReady() const { ready_.wait(false); }

void Transfer::wait() const { complete_.wait(false); }

void Transfer::markReady() {
  ready_ = true;
  ready_.notify_all();
}

void Transfer::finish(Error error) {
  // error_ must be stored before complete_, since a caller that sees complete_ true reads error_
  // without a lock. markReady() is called here too, for transfers that end before a file is
  // opened.
  error_ = std::move(error);
  markReady();
  complete_ = true;
  complete_.notify_all();
}

void Transfer::run() {
  http::Client client;
  const std::vector<http::Header> headers = {{"User-Agent", std::string(kUserAgent)}};

  http::Request head;
  head.method = http::Method::Head;
  head.url = url_;
  head.headers = headers;
  head.httpsOnly = true;
  head.cancel = &cancel_;
  http::Reply reply = client.send(head);
  if (reply.error) return finish(reply.error);

  // The HEAD answer, when it is a success, names the file and tells whether it can be resumed.
  bool named = false;
  uint64_t resumeFrom = 0;
  std::string validator;  // of the part being resumed
  const http::Response& headAnswer = *reply.response;
  if (headAnswer.status >= 200 && headAnswer.status <= 299) {
    auto name = chooseFileName(url_, headAnswer.header("Content-Disposition"));
    if (!name) return finish(name.error());
    fileName_ = *name;
    named = true;
    uint64_t expected = contentLength(headAnswer);
    size_ = expected;
    auto found = existingSize(fileName_);
    if (!found) return finish(found.error());
    std::optional<uint64_t> existing = *found;
    // A part is resumed only when the server can prove it unchanged since the part was written:
    // the validator kept with the part goes in If-Range, and one that the HEAD already
    // contradicts is not tried. A part without one is written again from its start.
    if (existing) validator = keptValidator(fileName_);
    std::string current = validatorOf(headAnswer);
    bool resumable = acceptsRanges(headAnswer) && !validator.empty() &&
                     (current.empty() || current == validator);
    switch (planExisting(existing, expected, resumable)) {
      case Plan::Complete:
        transferred_ = *existing;
        kept_ = *existing;
        return finish(Error());
      case Plan::TooLarge:
        return finish(tooLarge(*existing, expected));
      case Plan::Resume:
        resumeFrom = *existing;
        break;
      case Plan::Create:
        break;
    }
  }

  std::optional<sys::File> file;
  bool completeAlready = false;
  http::Request get;
  get.url = url_;
  get.headers = headers;
  // The file's own bytes: a size and ranges of the file as it is stored.
  get.headers.push_back({"Accept-Encoding", "identity"});
  get.httpsOnly = true;
  get.rangeStart = static_cast<int64_t>(resumeFrom);
  if (resumeFrom > 0) get.headers.push_back({"If-Range", validator});
  get.pieceSize = kReadSize;
  get.cancel = &cancel_;
  get.onResponse = [&](const http::Response& answer) -> Error {
    // An error page is no file: saving it under the file's name would hand callers (installers,
    // the self-update) a file that is not what they asked for.
    if (answer.status < 200 || answer.status > 299) {
      return Error("server answered " + answer.statusText);
    }
    uint64_t length = contentLength(answer);
    bool append = false;
    if (!named) {
      auto name = chooseFileName(url_, answer.header("Content-Disposition"));
      if (!name) return name.error();
      fileName_ = *name;
      named = true;
      size_ = length;
      auto found = existingSize(fileName_);
      if (!found) return found.error();
      std::optional<uint64_t> existing = *found;
      switch (planExisting(existing, length, false)) {
        case Plan::Complete:
          transferred_ = *existing;
          kept_ = *existing;
          completeAlready = true;
          return Error("complete");
        case Plan::TooLarge:
          return tooLarge(*existing, length);
        default:
          break;
      }
    } else if (resumeFrom > 0 && answer.status == 206) {
      std::optional<uint64_t> first = rangeStart(answer);
      if (first && *first != resumeFrom) {
        return Error(
            fmt::format("server sent a range from byte {} instead of {}", *first, resumeFrom));
      }
      // A server that ignored If-Range still names the version it sent.
      std::string sent = validatorOf(answer);
      if (!sent.empty() && sent != validator) {
        return Error("server sent a range of another version of the file");
      }
      append = true;
      size_ = length > 0 ? length + resumeFrom : 0;
      transferred_ = resumeFrom;
      kept_ = resumeFrom;
    } else {
      // No range asked for, or the server sends the whole file instead: written from its start.
      size_ = length;
    }
    auto opened = sys::openRegularForWrite(fileName_, append, 0644);
    if (!opened) return opened.error();
    file.emplace(std::move(*opened));
    if (!append) {
      // What a later run needs to resume this file if the transfer breaks off. A file system
      // without extended attributes keeps none, and such a part is fetched again whole.
      std::string kept = validatorOf(answer);
      const std::string attribute(kValidatorAttribute);
      (void)(kept.empty() ? sys::removeAttribute(*file, attribute)
                          : sys::setAttribute(*file, attribute, kept));
    }
    markReady();
    return Error();
  };
  // libcurl hands the body over in pieces of at most 16 KiB: they are gathered and written
  // kWriteSize at a time, and the counter grows once each block is written. On a slow link a
  // block is written once it has waited kWriteDelay, so the counter never lags far behind.
  std::string block;
  auto lastWrite = std::chrono::steady_clock::now();
  auto writeBlock = [&]() -> Error {
    if (block.empty()) return Error();
    if (Error err = file->write(block)) return err;
    transferred_ += block.size();
    block.clear();
    lastWrite = std::chrono::steady_clock::now();
    return Error();
  };
  get.sink = [&](std::string_view piece) -> Error {
    if (block.capacity() < kWriteSize) block.reserve(kWriteSize);
    block.append(piece);
    bool due =
        block.size() >= kWriteSize || std::chrono::steady_clock::now() - lastWrite >= kWriteDelay;
    return due ? writeBlock() : Error();
  };
  reply = client.send(get);
  if (completeAlready) return finish(Error());
  // What arrived before the transfer ended, also when it broke off: a later run resumes there.
  Error written = file ? writeBlock() : Error();
  if (!reply.error && written) reply.error = written;
  // A complete file needs no validator any more.
  if (file && !reply.error) (void)sys::removeAttribute(*file, std::string(kValidatorAttribute));
  Error closed = file ? file->close() : Error();
  if (reply.error) return finish(reply.error);
  finish(closed);
}

std::optional<uint64_t> contentRangeStart(std::string_view value) {
  std::string_view text = trim(value);
  if (!text.starts_with("bytes ")) return std::nullopt;
  text = trim(text.substr(6));
  uint64_t n = 0;
  size_t digits = 0;
  for (; digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9';
       ++digits) {
    n = n * 10 + static_cast<uint64_t>(text[digits] - '0');
  }
  if (digits == 0 || digits >= text.size() || text[digits] != '-') return std::nullopt;
  return n;
}

}  // namespace zoze::downloader
