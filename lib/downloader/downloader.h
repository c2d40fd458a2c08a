#pragma once
// The file downloader: fetches one URL into a file of the working directory on a thread of its
// own, through the HTTP layer, and resumes a partial file when the server takes ranges.
//
// A partial file keeps, in an extended attribute, the validator (strong ETag, else Last-Modified)
// of the version it holds; it is resumed with Range and If-Range only with one, so that a file
// replaced on the server in between is fetched again whole instead of being spliced. Only
// regular files are resumed or replaced: the name is never written through a symbolic link.
//
// The transfer sends a HEAD and then a GET (redirects followed, proxy from the environment, the
// User-Agent kUserAgent unless the request has one, no transfer compression, so that sizes and
// ranges are those of the file; a download that begins as https:// is redirected only to https).
// The name of the file comes from the first answer taken: a 2xx answer to the HEAD, else the GET's.
// The GET's body is written in blocks of kWriteSize, and the transferred counter grows after each
// block is written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace zoze::downloader {

/// The User-Agent the downloader sends.
inline constexpr std::string_view kUserAgent = "zoze-download";

/// The most the body is received in at a time.
inline constexpr size_t kReadSize = 128 * 1024;

/// The body is written in blocks of this size (the last one shorter), one call each; the
/// transferred counter grows by a block once it is written. On a slow link a block is written
/// as soon as kWriteDelay has passed since the last write.
inline constexpr size_t kWriteSize = 256 * 1024;
inline constexpr std::chrono::milliseconds kWriteDelay{100};

/// A transfer running on a thread of its own. The caller reads the counters while it runs; the
/// destructor cancels a transfer that is still running and waits for its thread.
class Transfer {
 public:
  /// Starts fetching `url` into the working directory. Fails at once, with "parse \"URL\":
  /// invalid URL", only when the URL cannot be formed into a request.
  static Result<std::unique_ptr<Transfer>> start(const std::string& url);

  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Waits until the answer's headers are in and the file is open, or the transfer has ended.
  void waitReady() const;
  /// Waits until the transfer has ended.
  void wait() const;

  /// The name of the file in the working directory; empty until ready, and when none could be
  /// chosen.
  const std::string& fileName() const { return fileName_; }
  /// The expected size of the file in bytes (with the bytes a resume keeps), 0 when unknown.
  uint64_t size() const { return size_.load(); }
  /// The bytes in the file so far, counting those a resume kept.
  uint64_t bytesTransferred() const { return transferred_.load(); }
  /// The bytes that were in the file before this run (a resumed part, a complete file); known
  /// once ready.
  uint64_t bytesKept() const { return kept_.load(); }
  /// True once the transfer has ended, successfully or not.
  bool isComplete() const { return complete_.load(); }
  /// The error the transfer ended with; empty on success. Only meaningful once complete.
  const Error& error() const { return error_; }

 private:
  explicit Transfer(std::string url) : url_(std::move(url)) {}
  void run();
  void finish(Error error);
  void markReady();

  std::string url_;
  std::string fileName_;  // written by the transfer's thread before `ready_`
  Error error_;           // written by the transfer's thread before `complete_`
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> transferred_{0};
  std::atomic<uint64_t> kept_{0};
  std::atomic<bool> ready_{false};
  std::atomic<bool> complete_{false};
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

/// The "filename" of a Content-Disposition header value ("filename*" in RFC 5987 form first,
/// UTF-8 or ISO-8859-1), or the empty text when the header names none.
std::string dispositionFileName(std::string_view header);

/// A file name that can only name a file of the working directory: the last element of `name`
/// ("/" and "\" both separate), without control characters; empty when that leaves nothing, "."
/// or "..".
std::string plainFileName(std::string_view name);

/// The plain form of a name the server chose (Content-Disposition, a "?f=" query) without its
/// leading dots, so that no server can name a hidden file such as ".bashrc"; empty when that
/// leaves nothing.
std::string serverFileName(std::string_view name);

/// The file name for an answer: the serverFileName of the Content-Disposition "filename" when
/// there is one, else the plain last element of the URL's path (percent-decoded, without the query)
/// when the path is neither empty nor ends in "/", else the error "No filename could be
/// determined".
Result<std::string> chooseFileName(const std::string& url, std::string_view contentDisposition);

/// FIRST of a Content-Range value "bytes FIRST-LAST/TOTAL", or nothing when it is not one.
std::optional<uint64_t> contentRangeStart(std::string_view value);

/// The extended attribute in which a partial file keeps the validator of the version it holds.
inline constexpr std::string_view kValidatorAttribute = "user.zoze.validator";

/// The validator that can prove a file unchanged in If-Range: the entity tag when it is a strong
/// one ("\"abc\""), else the Last-Modified date; empty when the answer gives neither.
std::string rangeValidator(std::string_view etag, std::string_view lastModified);

/// What to do about a file of the chosen name that may exist already.
enum class Plan { Create, Complete, TooLarge, Resume };

/// Decides from the size of an existing file (none when there is none), the expected size (0
/// when unknown) and whether the file can be resumed (the server takes byte ranges and the part
/// kept a validator that the server has not contradicted): Complete when the file has the
/// expected size, TooLarge when it is larger, Resume when it is smaller and resumable, else
/// Create (written from its start).
Plan planExisting(std::optional<uint64_t> existing, uint64_t expected, bool resumable);

}  // namespace zoze::downloader
