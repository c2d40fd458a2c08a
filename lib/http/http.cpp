#include "http/http.h"

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <locale.h>
#include <openssl/ssl.h>

#include <cstdlib>

#include "sys/dynlib.h"
#include "sys/sonames.h"
#include "uri/idna.h"

namespace zoze::http {
namespace {

// The libcurl and libssl functions the client calls, resolved when the first request is made.
// Only types and constants come from their headers; nothing here is linked against them.
struct Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  // The value is passed through varargs without conversion, so its type must be just what the
  // option expects: long for numbers, a typed pointer for the rest.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  // libssl, for the HTTP/2 probe's ALPN list and its check of the selected protocol. It is the
  // instance libcurl itself is bound to.
  int (*ssl_ctx_set_alpn_protos)(SSL_CTX*, const unsigned char*, unsigned int);
  void (*ssl_get0_alpn_selected)(const SSL*, const unsigned char**, unsigned int*);
};

Error bindAll(Api& api) {
  auto curl = sys::DynamicLibrary::open({sys::kCurlSoname});
  if (!curl) return curl.error();
  for (Error e : {curl->bind(api.global_init, "curl_global_init"),
                  curl->bind(api.easy_init, "curl_easy_init"),
                  curl->bind(api.easy_cleanup, "curl_easy_cleanup"),
                  curl->bind(api.easy_setopt, "curl_easy_setopt"),
                  curl->bind(api.easy_getinfo, "curl_easy_getinfo"),
                  curl->bind(api.easy_perform, "curl_easy_perform"),
                  curl->bind(api.easy_strerror, "curl_easy_strerror"),
                  curl->bind(api.slist_append, "curl_slist_append"),
                  curl->bind(api.slist_free_all, "curl_slist_free_all")}) {
    if (e) return e;
  }
  auto ssl = sys::DynamicLibrary::open({sys::kSslSoname});
  if (!ssl) return ssl.error();
  if (Error e = ssl->bind(api.ssl_ctx_set_alpn_protos, "SSL_CTX_set_alpn_protos")) return e;
  if (Error e = ssl->bind(api.ssl_get0_alpn_selected, "SSL_get0_alpn_selected")) return e;
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error("libcurl: global init failed");
  return Error();
}

// The loaded functions, or the error that loading them gave; loaded once per process.
const Api* loadApi(Error& error) {
  static Api api;
  // Initialising this static fills `api` as a side effect, and the language guarantees that it
  // happens once even with several threads. A failure is remembered and handed to later callers.
  // The returned pointer stays valid because `api` is static.
  static const Error loadError = bindAll(api);
  error = loadError;
  return loadError ? nullptr : &api;
}

// The bytes of an HTTP token (a header name).
bool isTokenByte(unsigned char c) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps upper-case letters onto lower-case ones ('A' 0x41 to 'a' 0x61). Bytes
  // from 0x80 up keep their high bit and fall outside the range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return c != 0 && kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Removes line ends at the back as well, so the bare "\r\n" that closes a header block becomes
// empty, which is how onHeader recognises it.
std::string_view trimBlank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Makes the calling thread's character type UTF-8 (LC_CTYPE of C.UTF-8) for the object's life;
// nothing changes where the system has no such locale.
class Utf8CharacterTypes {
 public:
  Utf8CharacterTypes() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
  }
  ~Utf8CharacterTypes() {
    if (utf8_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8CharacterTypes(const Utf8CharacterTypes&) = delete;
  Utf8CharacterTypes& operator=(const Utf8CharacterTypes&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// What one transfer collects from libcurl's callbacks.
struct Transfer {
  const Api* api = nullptr;
  CURL* curl = nullptr;
  const Request* request = nullptr;
  // The header blocks as they arrive, and the last complete final (non-1xx) one with its URL.
  HeaderReader head;
  std::optional<Response> last;
  // The error of the caller's sink or response callback.
  Error sinkError;
  // Whether the response callback was told (once, before the body).
  bool announced = false;
  bool cancelled = false;
  // The probe stops at the headers; the write error that makes is its success.
  bool stopAtBody = false;
  bool stoppedAtBody = false;
  // Body bytes given to the sink, against the request's bodyLimit.
  int64_t delivered = 0;
  // Set by onPreRequest, so that the error text can name the reason for the abort.
  bool alpnRefused = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.head.line(std::string_view(data, size * count))) {
    char* url = nullptr;
    t.api->easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
    t.head.last->url = url != nullptr ? url : t.request->url;
    t.last = t.head.last;
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.announced) {
    t.announced = true;
    if (t.request->onResponse && t.last) {
      t.sinkError = t.request->onResponse(*t.last);
      if (t.sinkError) return 0;
    }
  }
  if (t.stopAtBody) {
    t.stoppedAtBody = true;
    return 0;
  }
  if (t.request->cancel != nullptr && t.request->cancel->load()) {
    t.cancelled = true;
    return 0;
  }
  std::string_view piece(data, size * count);
  int64_t limit = t.request->bodyLimit;
  bool full = limit > 0 && t.delivered + static_cast<int64_t>(piece.size()) >= limit;
  if (full) piece = piece.substr(0, static_cast<size_t>(limit - t.delivered));
  t.delivered += static_cast<int64_t>(piece.size());
  if (t.request->sink && !piece.empty()) {
    t.sinkError = t.request->sink(piece);
    if (t.sinkError) return 0;
  }
  if (full) {
    t.stoppedAtBody = true;
    return 0;
  }
  return size * count;
}

// libcurl calls this during the transfer even while no data arrives, so a cancel request is
// noticed during connecting or a stall too. A nonzero result aborts the transfer.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.request->cancel != nullptr && t.request->cancel->load()) {
    t.cancelled = true;
    return 1;
  }
  // libcurl reports an unknown total as 0; the caller gets -1 instead.
  if (t.request->progress) t.request->progress(now, total > 0 ? total : -1);
  return 0;
}

// The probe's ALPN list: "h2" alone. libcurl sets its own list on the context before it calls
// this, so this one is what the ClientHello carries.
CURLcode onSslContext(CURL*, void* context, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // The ALPN wire format puts a length byte before each name, here 2 for "h2".
  static const unsigned char kH2Only[] = {2, 'h', '2'};
  // Unlike most OpenSSL calls, this one returns 0 on success.
  if (t.api->ssl_ctx_set_alpn_protos(static_cast<SSL_CTX*>(context), kH2Only, sizeof kH2Only) !=
      0) {
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

// Runs after the connection (and its TLS handshake) is up and before the request is sent: the
// probe goes on only when the server selected h2.
int onPreRequest(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  curl_tlssessioninfo* info = nullptr;
  t.api->easy_getinfo(t.curl, CURLINFO_TLS_SSL_PTR, &info);
  const unsigned char* selected = nullptr;
  unsigned int length = 0;
  if (info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
    t.api->ssl_get0_alpn_selected(static_cast<const SSL*>(info->internals), &selected, &length);
  }
  // Without TLS, or without a selected protocol, the length stays 0 and the probe is refused. The
  // length is compared first because `selected` may be null and is not null-terminated.
  if (length == 2 && selected[0] == 'h' && selected[1] == '2') return CURL_PREREQFUNC_OK;
  t.alpnRefused = true;
  return CURL_PREREQFUNC_ABORT;
}

std::string methodWord(Method method) { return method == Method::Head ? "Head" : "Get"; }

// `canonical` must already be in canonical form; only the request's names are converted, so
// "accept-encoding" there matches "Accept-Encoding".
bool hasHeader(const Request& request, std::string_view canonical) {
  for (const Header& h : request.headers) {
    if (canonicalName(h.name) == canonical) return true;
  }
  return false;
}

enum class Mode { Normal, ProbeHTTP2 };

// The URL's scheme in lower case, or the empty text when it has no "scheme://".
std::string schemeOf(std::string_view url) {
  size_t end = url.find("://");
  if (end == std::string_view::npos) return "";
  std::string scheme(url.substr(0, end));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

Reply perform(const Api& api, CURL* curl, const Request& request, std::chrono::milliseconds limit,
              Mode mode) {
  Transfer t;
  t.api = &api;
  t.curl = curl;
  t.request = &request;
  t.stopAtBody = mode == Mode::ProbeHTTP2 || request.body == Body::Skip;
  // libcurl would guess a scheme for "host/path"; a reference without one is no URL to fetch.
  std::string scheme = schemeOf(request.url);
  if (scheme != "http" && scheme != "https") {
    return Reply{Error(methodWord(request.method) + " \"" + request.url +
                       "\": unsupported protocol scheme \"" + scheme + "\""),
                 std::nullopt};
  }
  // An international host name goes out in its ASCII form, whatever the locale says.
  auto asciiURL = asciiHostURL(request.url);
  if (!asciiURL) {
    return Reply{Error(methodWord(request.method) + " \"" + request.url +
                       "\": " + asciiURL.error().message()),
                 std::nullopt};
  }
  char errorText[CURL_ERROR_SIZE] = {0};

  auto set = [&](CURLoption option, auto value) { api.easy_setopt(curl, option, value); };
  set(CURLOPT_URL, asciiURL->c_str());
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  set(CURLOPT_BUFFERSIZE,
      static_cast<long>(request.pieceSize > 0 ? request.pieceSize : CURL_MAX_WRITE_SIZE));
  set(CURLOPT_USERAGENT, "zoze");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  bool keepHttps = request.httpsOnly && scheme == "https";
  set(CURLOPT_REDIR_PROTOCOLS_STR, keepHttps ? "https" : "http,https");
  bool follow = request.redirects == Redirects::Follow && mode == Mode::Normal;
  set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 10L);
  // Like other OpenSSL-based tools, honour the trust store named in the environment.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    set(CURLOPT_CAINFO, file);
    set(CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    set(CURLOPT_CAPATH, dir);
    set(CURLOPT_PROXY_CAPATH, dir);
  }
  if (mode == Mode::ProbeHTTP2) {
    set(CURLOPT_PROXY, "");
    set(CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t));
    set(CURLOPT_PREREQFUNCTION, &onPreRequest);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&t));
    // A fresh connection, so that the handshake above is the one checked.
    set(CURLOPT_FRESH_CONNECT, 1L);
  }

  if (request.method == Method::Head) {
    set(CURLOPT_NOBODY, 1L);
    set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
  } else {
    set(CURLOPT_NOBODY, 0L);
    set(CURLOPT_HTTPGET, 1L);
    bool compress = request.rangeStart <= 0 && !hasHeader(request, "Accept-Encoding") &&
                    !hasHeader(request, "Range");
    // "" asks for every encoding this libcurl can undo.
    set(CURLOPT_ACCEPT_ENCODING, compress ? "" : static_cast<const char*>(nullptr));
  }
  std::string range;
  if (request.rangeStart > 0) range = std::to_string(request.rangeStart) + "-";
  set(CURLOPT_RANGE, range.empty() ? static_cast<const char*>(nullptr) : range.c_str());

  curl_slist* headers = nullptr;
  for (const Header& h : request.headers) {
    std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
    headers = api.slist_append(headers, line.c_str());
  }
  set(CURLOPT_HTTPHEADER, headers);

  CURLcode code;
  {
    // libcurl converts the host of a redirect's Location to ASCII itself, reading it in the
    // locale's character set: the program never sets a locale, so that would be ASCII alone.
    // For this thread, while the transfer runs, characters are UTF-8 (character types only).
    Utf8CharacterTypes utf8;
    code = api.easy_perform(curl);
  }
  set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  api.slist_free_all(headers);
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));

  Reply reply;
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stoppedAtBody && t.last)) {
    if (t.last) {
      if (!t.announced && request.onResponse) {
        if (Error e = request.onResponse(*t.last)) return Reply{e, std::move(t.last)};
      }
      reply.response = std::move(t.last);
    } else {
      reply.error =
          Error(methodWord(request.method) + " \"" + request.url + "\": no response received");
    }
    return reply;
  }
  if (t.sinkError) {
    reply.error = t.sinkError;
    return reply;
  }
  std::string text;
  if (t.cancelled) {
    text = "request cancelled";
  } else if (t.alpnRefused) {
    text = "server did not select h2 in ALPN";
  } else if (keepHttps && code == CURLE_UNSUPPORTED_PROTOCOL && t.last && t.last->status >= 300 &&
             t.last->status < 400) {
    text = "redirect from https to " + t.last->header("Location") + " refused";
  } else if (errorText[0] != '\0') {
    text = errorText;
  } else {
    text = api.easy_strerror(code);
  }
  reply.error = Error(methodWord(request.method) + " \"" + request.url + "\": " + text);
  // A redirect that was not followed is still a response the caller may show.
  bool refusedRedirect =
      code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && t.last &&
                                           t.last->status >= 300 && t.last->status < 400);
  if (refusedRedirect && t.last) reply.response = std::move(t.last);
  return reply;
}

}  // namespace

void HeaderReader::startBlock(std::string_view line) {
  current_ = Response();
  inBlock_ = true;
  size_t blank = line.find(' ');
  std::string_view proto = line.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? "" : trimBlank(line.substr(blank));
  if (proto == "HTTP/2" || proto == "HTTP/3") {
    current_.protocol = std::string(proto) + ".0";
  } else {
    current_.protocol = std::string(proto);
  }
  size_t codeEnd = rest.find(' ');
  std::string_view code = rest.substr(0, codeEnd);
  // A status has three digits; more are no status, and must not overflow the number either.
  for (size_t i = 0; i < code.size() && i < 3; ++i) {
    char c = code[i];
    if (c < '0' || c > '9') break;
    current_.status = current_.status * 10 + (c - '0');
  }
  if (proto.starts_with("HTTP/1")) {
    current_.statusText = std::string(rest);
  } else {
    current_.statusText = std::string(code) + " " + std::string(reasonPhrase(current_.status));
  }
}

bool HeaderReader::line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    startBlock(trimBlank(line));
  } else if (trimBlank(line).empty()) {
    bool final = inBlock_ && current_.status >= 200;
    if (final) last = current_;
    inBlock_ = false;
    return final;
  } else if (inBlock_) {
    if ((line.front() == ' ' || line.front() == '\t') && !current_.headers.empty()) {
      // An obsolete folded continuation belongs to the header before it.
      std::string& value = current_.headers.back().value;
      value += ' ';
      value += trimBlank(line);
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      current_.headers.push_back(
          {canonicalName(line.substr(0, colon)), std::string(trimBlank(line.substr(colon + 1)))});
    }
  }
  return false;
}

// Compares exactly, so `name` must be in canonical form, such as "Content-Type". The first of
// several equal headers wins, and the pointer is valid only while `headers` is unchanged.
const std::string* Response::find(std::string_view name) const {
  for (const Header& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

// Gives the same empty text for a missing header and an empty one; find tells them apart.
std::string Response::header(std::string_view name) const {
  const std::string* value = find(name);
  return value != nullptr ? *value : std::string();
}

Error libraryError() {
  Error error;
  loadApi(error);
  return error;
}

Client::Client(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

Client::~Client() {
  if (handle_ == nullptr) return;
  Error ignored;
  // A handle exists only if loading succeeded, so this just fetches the loaded functions again.
  if (const Api* api = loadApi(ignored)) api->easy_cleanup(static_cast<CURL*>(handle_));
}

Reply Client::send(const Request& request) {
  Error error;
  const Api* api = loadApi(error);
  if (api == nullptr) return Reply{error, std::nullopt};
  // The handle is made on the first request and kept, which lets libcurl reuse open connections.
  // libcurl forbids using one handle from two threads at once, so calls on the same Client must
  // not overlap.
  if (handle_ == nullptr) {
    handle_ = api->easy_init();
    if (handle_ == nullptr) return Reply{Error("libcurl: cannot create a transfer"), std::nullopt};
  }
  // A positive limit in the request wins over the client's. If the result is 0, libcurl applies no
  // time limit.
  auto limit = request.timeLimit.count() > 0 ? request.timeLimit : timeLimit_;
  return perform(*api, static_cast<CURL*>(handle_), request, limit, Mode::Normal);
}

Reply Client::head(const std::string& url) {
  Request request;
  request.method = Method::Head;
  request.url = url;
  return send(request);
}

// Appends to `body` without clearing it, so earlier content stays, and after a failure it may hold
// part of the answer.
Reply Client::get(const std::string& url, std::string& body) {
  Request request;
  request.url = url;
  request.sink = [&body](std::string_view piece) {
    body.append(piece);
    return Error();
  };
  return send(request);
}

Reply probeHTTP2(const std::string& url) {
  Error error;
  const Api* api = loadApi(error);
  if (api == nullptr) return Reply{error, std::nullopt};
  // A separate handle, freed below, keeps the probe's lasting options away from ordinary requests.
  CURL* curl = api->easy_init();
  if (curl == nullptr) return Reply{Error("libcurl: cannot create a transfer"), std::nullopt};
  Request request;
  request.url = url;
  request.redirects = Redirects::Refuse;
  // The limit of 0 means that no overall timeout is set.
  Reply reply = perform(*api, curl, request, std::chrono::milliseconds(0), Mode::ProbeHTTP2);
  api->easy_cleanup(curl);
  if (!reply.error && reply.response && reply.response->protocol != "HTTP/2.0") {
    // Never expected after the check before sending, but an answer in another protocol is no
    // HTTP/2 answer.
    reply.error = Error("Get \"" + url + "\": server did not answer over HTTP/2");
    reply.response.reset();
  }
  return reply;
}

// Raises the first letter and each letter after a hyphen and lowers the others: "content-TYPE"
// becomes "Content-Type". A name with a byte outside the token set, such as a blank, comes back
// unchanged.
std::string canonicalName(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

struct StatusPhrase {
  int status;
  std::string_view phrase;
};

constexpr StatusPhrase kStatusPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Searches the table from the start and returns a view of a string literal, which stays valid for
// the whole run. An unlisted status gives an empty view.
std::string_view reasonPhrase(int status) {
  for (const StatusPhrase& entry : kStatusPhrases) {
    if (entry.status == status) return entry.phrase;
  }
  return "";
}

}  // namespace zoze::http
