#pragma once
// The HTTP(S) client every command that talks HTTP uses, on libcurl. libcurl is opened on first
// use (lib/sys/dynlib.h), so commands that never make a request do not load it.
//
// Defaults, as OpenSSL-based tools behave: redirects followed (at most 10); proxies from
// http_proxy, https_proxy and no_proxy; TLS peers verified against the system trust store, or
// against SSL_CERT_FILE / SSL_CERT_DIR when they are set; HTTP/2 when the TLS server offers it;
// transfer compression asked for and undone on GET (unless the caller sends Accept-Encoding or a
// Range), never asked for on HEAD.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze::http {

enum class Method { Get, Head };
enum class Redirects { Follow, Refuse };
/// Whether a GET reads the body or ends the transfer once the response's headers are in.
enum class Body { Read, Skip };

struct Header {
  std::string name;
  std::string value;
};

/// The final response of a request (after redirects).
struct Response {
  /// 200.
  int status = 0;
  /// "200 OK": the code and the reason phrase of the status line, or for HTTP/2 (which has no
  /// reason phrase) the code and the standard phrase for it.
  std::string statusText;
  /// "HTTP/1.0", "HTTP/1.1", "HTTP/2.0" or "HTTP/3.0".
  std::string protocol;
  /// The header fields in arrival order, names in canonical form (canonicalName), repeats kept,
  /// values without surrounding white space.
  std::vector<Header> headers;
  /// The URL that answered, after redirects.
  std::string url;

  /// The first value of the header with the canonical `name`, or nullptr.
  const std::string* find(std::string_view name) const;
  /// The first value of the header with the canonical `name`, or the empty text.
  std::string header(std::string_view name) const;
};

/// Reads the header lines of a transfer as they arrive, one line (with or without its line end)
/// at a time: status lines start a block, field lines fill it (names in canonical form, folded
/// continuations joined), a blank line ends it. 1xx blocks are passed over.
class HeaderReader {
 public:
  /// Takes one line; true when it ended a final (non-1xx) block, which is then `last`.
  bool line(std::string_view line);
  /// The last complete final block; its `url` is left to the caller.
  std::optional<Response> last;

 private:
  void startBlock(std::string_view line);
  Response current_;
  bool inBlock_ = false;
};

/// Takes each piece of the response body as it arrives. A returned error stops the transfer and
/// becomes the request's error.
using Sink = std::function<Error(std::string_view piece)>;

/// Told the final response (after redirects) once its headers are in, before the first piece of
/// its body reaches the sink (for an empty body: when the transfer ends). A returned error stops
/// the transfer and becomes the request's error.
using OnResponse = std::function<Error(const Response& response)>;

/// Told the bytes received so far and the expected total (-1 when unknown), a few times a second
/// and after every piece.
using Progress = std::function<void(int64_t received, int64_t total)>;

struct Request {
  Method method = Method::Get;
  std::string url;
  /// Extra request headers; one with a name the client sets itself (User-Agent, Accept-Encoding,
  /// Range) replaces the client's.
  std::vector<Header> headers;
  /// When above 0, the body is asked for from this byte on ("Range: bytes=N-").
  int64_t rangeStart = 0;
  Redirects redirects = Redirects::Follow;
  /// For a request that begins as https://: redirects are followed only to https:// URLs, and a
  /// redirect to any other scheme ends the request with the error "redirect from https to
  /// LOCATION refused" (the redirect is the reply's response).
  bool httpsOnly = false;
  Body body = Body::Read;
  /// When above zero, bounds this request as a whole instead of the client's time limit.
  std::chrono::milliseconds timeLimit{0};
  /// Receives the body of a GET; without one the body is read and dropped.
  Sink sink;
  /// When above 0, the sink is given at most this many bytes of the (decoded) body; the transfer
  /// then ends, and the request counts as a success.
  int64_t bodyLimit = 0;
  /// The size of the pieces the body is read in; 0 keeps the client's 16 KiB. Larger pieces take
  /// fewer system calls on fast links.
  size_t pieceSize = 0;
  OnResponse onResponse;
  Progress progress;
  /// Setting it from another thread ends the transfer with the error "request cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

/// The outcome of a request. On success `error` is empty and `response` is set. On failure `error`
/// holds the client's text ("Get \"URL\": TEXT"; a URL whose scheme is not http or https fails
/// with "unsupported protocol scheme") and `response` holds the response that came with
/// the failure, if any: the redirect that was not followed (too many redirects, or a scheme other
/// than http and https).
struct Reply {
  Error error;
  std::optional<Response> response;
};

/// Why no request can be sent in this process: libcurl or libssl, opened on first use, is missing
/// or lacks a function ("cannot load libcurl.so.4: ...", "libcurl.so.4: undefined symbol ...").
/// Empty when they loaded. Every request then fails with this error too.
Error libraryError();

/// Connections kept open between requests (keep-alive), so requests to one host after the first
/// cost no new TCP or TLS handshake. One Client serves one thread at a time.
class Client {
 public:
  /// `timeLimit` bounds each request as a whole (connection, redirects, headers and body); zero
  /// means no limit.
  explicit Client(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Sends the request and waits for the answer; the body goes to the request's sink as it comes.
  /// The error "cannot load libcurl.so.4: ..." when the library is missing.
  Reply send(const Request& request);

  /// HEAD of `url`.
  Reply head(const std::string& url);
  /// GET of `url` with the whole body appended to `body`.
  Reply get(const std::string& url, std::string& body);

 private:
  std::chrono::milliseconds timeLimit_;
  void* handle_ = nullptr;
};

/// GET of an https URL over HTTP/2 and nothing else: it connects directly (no proxy), offers only
/// "h2" in ALPN, follows no redirect, and sends its request only when the TLS handshake selected
/// h2; otherwise it fails before a byte of HTTP reaches the server. The body is not read.
Reply probeHTTP2(const std::string& url);

/// A header name in canonical form: the first letter and each letter after a hyphen in upper
/// case, other letters in lower case; a name with a byte outside the token set stays as it is.
std::string canonicalName(std::string_view name);

/// The standard reason phrase of a status code ("Not Found"), or the empty text.
std::string_view reasonPhrase(int status);

}  // namespace zoze::http
