/*
 * Checks the HTTP client in two ways: the name, phrase and header-line helpers are called
 * directly, and the client sends real requests to a small server run in the same process on
 * loopback. The server accepts on one thread and gives each connection a thread of its own, which
 * records every request head before answering it. A test can therefore check both what the client
 * reports and what it really sent. Body size and an optional delay per piece decide whether a
 * transfer is over quickly or lasts long enough to be interrupted.
 */
#include "http/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zoze::http {
namespace {

// In "1abc-9def" the digits hold the positions where a capital would go, so the letters after them
// stay in lower case. The last two cases hold a byte outside the token set and must come back
// unchanged, not partly converted.
TEST(canonicalName, FirstLetterAndAfterHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"},
      {"X-FRAME-OPTIONS", "X-Frame-Options"},
      {"www-authenticate", "Www-Authenticate"},
      {"x--y", "X--Y"},
      {"1abc-9def", "1abc-9def"},
      {"set-cookie", "Set-Cookie"},
      {"bad header", "bad header"},  // a blank is no token byte: left as it is
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(canonicalName(in), out) << in;
}

// 299 has no standard phrase, so the result is the empty text and not a generic one.
TEST(reasonPhrase, StandardPhrases) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(308), "Permanent Redirect");
  EXPECT_EQ(reasonPhrase(299), "");
}

// One reader takes several blocks in a row, as with interim responses or redirects. "HTTP/2 404"
// has neither a minor version nor a phrase, so the reader has to supply "HTTP/2.0" and "Not
// Found".
TEST(HeaderReader, BlocksFieldsAndHostileStatusLines) {
  HeaderReader reader;
  EXPECT_FALSE(reader.line("HTTP/1.1 100 Continue\r\n"));
  EXPECT_FALSE(reader.line("\r\n"));  // a 1xx block is passed over
  EXPECT_FALSE(reader.line("HTTP/2 404\r\n"));
  EXPECT_FALSE(reader.line("content-type: text/html\r\n"));
  EXPECT_FALSE(reader.line("x-long: a\r\n"));
  // A line that starts with white space continues the field before it: "a" and "b" are joined by
  // one blank and the outer white space is dropped, giving "a b".
  EXPECT_FALSE(reader.line("\t b \r\n"));
  ASSERT_TRUE(reader.line("\r\n"));
  EXPECT_EQ(reader.last->status, 404);
  EXPECT_EQ(reader.last->statusText, "404 Not Found");
  EXPECT_EQ(reader.last->protocol, "HTTP/2.0");
  EXPECT_EQ(reader.last->header("Content-Type"), "text/html");
  EXPECT_EQ(reader.last->header("X-Long"), "a b");
  // A status of more digits than a status has is read no further than three (no overflow).
  EXPECT_FALSE(reader.line("HTTP/1.1 99999999999999999999 Odd\r\n"));
  ASSERT_TRUE(reader.line("\r\n"));
  EXPECT_EQ(reader.last->status, 999);
  EXPECT_EQ(reader.last->statusText, "99999999999999999999 Odd");
}

// The first URL has no scheme at all, the others have one that is not http or https. No response
// may be set.
TEST(Client, RefusesURLsWithoutHttpScheme) {
  Client client;
  for (const char* url : {"img/a.png", "ftp://example.com/x", "file:///etc/passwd"}) {
    Reply reply = client.head(url);
    ASSERT_TRUE(reply.error) << url;
    EXPECT_NE(reply.error.message().find("unsupported protocol scheme"), std::string::npos)
        << reply.error.message();
    EXPECT_FALSE(reply.response);
  }
}

// A loopback HTTP/1.1 server for the client's own tests: answers every request on a kept-alive
// connection from a fixed body, honours "Range: bytes=N-", and records request heads.
class LoopbackServer {
 public:
  // The accepting thread is started last, in the body and not in the initializer list, because it
  // uses members declared after thread_ and these must be constructed first. The port is known by
  // then too, so url() works as soon as the constructor returns.
  explicit LoopbackServer(std::string body, int delayMs = 0)
      : body_(std::move(body)), delayMs_(delayMs) {
    // The requests go straight to loopback whatever proxy the environment names.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one at bind; getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting down the listener wakes the blocked accept with an error, so serve() returns and can
  // be joined. Only after that are the lists of peers and conversations sure to stop growing.
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    // No new conversation starts now; end the running ones, then wait for them.
    for (int fd : peers_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : conversations_) t.join();
    // The descriptors are closed after the joins, so no conversation can still be using a number
    // that the system may hand out again.
    for (int fd : peers_) ::close(fd);
  }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, since conversation threads may add heads while the caller
  // reads.
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    while (true) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      // Only this thread adds to these, and the destructor reads them after joining it.
      peers_.push_back(fd);
      conversations_.emplace_back([this, fd] { converse(fd); });
    }
  }
  // Answers requests on one connection until the peer closes or a call fails. A request is taken
  // to end at its blank line, which holds for GET and HEAD without a body. Bytes after it stay in
  // the buffer as the start of the next request.
  void converse(int fd) {
    std::string buffer;
    char chunk[4096];
    while (true) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      {
        // The head is stored before the answer goes out, so a test that has its reply also finds
        // the request in heads().
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      size_t from = 0;
      // "Range: bytes=" is 13 characters long, and stoul stops at the hyphen: "1000-" gives 1000.
      if (size_t r = head.find("Range: bytes="); r != std::string::npos) {
        from = std::stoul(head.substr(r + 13));
      }
      // Clamped because substr throws for a start past the end. A start of 200000 in a body of
      // 100000 bytes gives an empty body, still sent with status 206.
      std::string body = body_.substr(std::min(from, body_.size()));
      std::string status = from > 0 ? "206 Partial Content" : "200 OK";
      // X-Test is sent twice in different case to show that names are made canonical and repeats
      // kept. For HEAD, Content-Length still gives the size of the body left out.
      std::string response = "HTTP/1.1 " + status +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nX-Test: one\r\nx-test: two\r\n\r\n";
      if (head.rfind("HEAD ", 0) != 0) response += body;
      for (size_t sent = 0; sent < response.size();) {
        size_t piece =
            delayMs_ > 0 ? std::min<size_t>(4096, response.size() - sent) : response.size() - sent;
        // A client that ends a transfer early closes its side while this loop is still sending.
        // MSG_NOSIGNAL turns that into an error return instead of a SIGPIPE, which would end the
        // whole test process. A short send is made up by the next round.
        ssize_t n = ::send(fd, response.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
        if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      }
    }
  }

  // The body and the delay do not change after construction, so conversation threads read them
  // without a lock. The mutex guards heads_ only.
  std::string body_;
  int delayMs_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::vector<int> peers_;
  std::vector<std::thread> conversations_;
  std::atomic<int> connections_{0};
};

TEST(Client, HeadThenRangedGetStreamedOnOneConnection) {
  std::string body;
  // The letters repeat every 26 bytes, so most wrong offsets show up in the comparison: byte 1000
  // is 'm' (1000 % 26 = 12).
  for (int i = 0; i < 100000; ++i) body += static_cast<char>('a' + i % 26);
  LoopbackServer server(body);
  Client client;
  Reply head = client.head(server.url("/file"));
  ASSERT_FALSE(head.error) << head.error.message();
  EXPECT_EQ(head.response->status, 200);
  EXPECT_EQ(head.response->statusText, "200 OK");
  EXPECT_EQ(head.response->protocol, "HTTP/1.1");
  EXPECT_EQ(head.response->header("Content-Length"), "100000");
  EXPECT_EQ(head.response->url, server.url("/file"));
  // Canonical names, arrival order, repeats kept.
  std::vector<std::pair<std::string, std::string>> tests;
  for (const Header& h : head.response->headers) {
    if (h.name == "X-Test") tests.emplace_back(h.name, h.value);
  }
  EXPECT_EQ(tests, (std::vector<std::pair<std::string, std::string>>{{"X-Test", "one"},
                                                                     {"X-Test", "two"}}));

  Request get;
  get.url = server.url("/file");
  get.rangeStart = 1000;
  get.headers = {{"User-Agent", "tester/1"}};
  std::string received;
  int64_t lastProgress = 0;
  get.sink = [&](std::string_view piece) {
    received.append(piece);
    return Error();
  };
  get.progress = [&](int64_t now, int64_t) { lastProgress = now; };
  int announced = 0;
  get.onResponse = [&](const Response& response) {
    ++announced;
    EXPECT_EQ(response.status, 206);
    EXPECT_TRUE(received.empty());  // before the first piece of the body
    return Error();
  };
  Reply reply = client.send(get);
  ASSERT_FALSE(reply.error) << reply.error.message();
  EXPECT_EQ(reply.response->status, 206);
  EXPECT_EQ(received, body.substr(1000));
  EXPECT_EQ(announced, 1);
  // Progress counts the bytes of this reply, 99000, and not the position in the whole file.
  EXPECT_EQ(lastProgress, static_cast<int64_t>(body.size() - 1000));
  auto heads = server.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].find("Accept-Encoding"), std::string::npos);  // not on HEAD
  EXPECT_NE(heads[1].find("Range: bytes=1000-"), std::string::npos);
  EXPECT_EQ(heads[1].find("Accept-Encoding"), std::string::npos);  // not with a Range
  EXPECT_NE(heads[1].find("User-Agent: tester/1"), std::string::npos);
  EXPECT_EQ(server.connections(), 1);  // kept alive
}

TEST(Client, SinkErrorAndCancellationEndTheTransfer) {
  // 4 MiB in pieces of 4096 bytes with a 1 ms pause after each takes at least a second, so the
  // cancellation after 100 ms falls within the transfer.
  LoopbackServer server(std::string(4 << 20, 'x'), 1);
  Client client;
  Request request;
  request.url = server.url();
  request.sink = [](std::string_view) { return Error("disk full"); };
  Reply reply = client.send(request);
  // The sink's own error comes back word for word, while the client's errors carry the "Get"
  // prefix, as the cancellation below does.
  EXPECT_EQ(reply.error.message(), "disk full");

  std::atomic<bool> cancel{false};
  request.cancel = &cancel;
  // Replaces the failing sink, whose error would otherwise end this transfer before the
  // cancellation.
  request.sink = [](std::string_view) { return Error(); };
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  reply = client.send(request);
  canceller.join();
  EXPECT_EQ(reply.error.message(), "Get \"" + server.url() + "\": request cancelled");
}

TEST(Client, BodyLimitEndsTheTransferAsASuccess) {
  LoopbackServer server(std::string(4 << 20, 'x'));
  Client client;
  Request request;
  request.url = server.url();
  request.bodyLimit = 100000;
  size_t received = 0;
  request.sink = [&received](std::string_view piece) {
    received += piece.size();
    return Error();
  };
  Reply reply = client.send(request);
  ASSERT_FALSE(reply.error) << reply.error.message();
  EXPECT_EQ(reply.response->status, 200);
  // The count must match exactly: a piece that crosses the limit is cut before the sink sees it.
  EXPECT_EQ(received, 100000u);
}

TEST(Client, ResponseToldOnceBeforeTheBodyAndForAnEmptyBody) {
  LoopbackServer server(std::string(100000, 'x'));
  Client client;
  Request request;
  request.url = server.url();
  std::vector<std::string> events;
  request.onResponse = [&](const Response& response) {
    events.push_back("response " + std::to_string(response.status));
    return Error();
  };
  request.sink = [&](std::string_view) {
    // Successive pieces are recorded as one entry, since their number is not fixed. Calling back()
    // needs an earlier entry, which the response event provides.
    if (events.back() != "body") events.push_back("body");
    return Error();
  };
  Reply reply = client.send(request);
  ASSERT_FALSE(reply.error) << reply.error.message();
  EXPECT_EQ(events, (std::vector<std::string>{"response 200", "body"}));

  // A range past the end: an empty body, told all the same.
  events.clear();
  request.rangeStart = 200000;
  reply = client.send(request);
  ASSERT_FALSE(reply.error) << reply.error.message();
  EXPECT_EQ(events, (std::vector<std::string>{"response 206"}));

  // Its error ends the transfer before any body is taken.
  request.rangeStart = 0;
  request.onResponse = [](const Response&) { return Error("not this one"); };
  bool bodySeen = false;
  request.sink = [&](std::string_view) {
    bodySeen = true;
    return Error();
  };
  reply = client.send(request);
  EXPECT_EQ(reply.error.message(), "not this one");
  EXPECT_FALSE(bodySeen);
}

// Sent in 4096-byte pieces with 5 ms between them, the body needs over five seconds, far beyond
// the 300 ms limit.
TEST(Client, TimeLimitAndConnectionFailure) {
  LoopbackServer server(std::string(4 << 20, 'x'), 5);
  Client limited(std::chrono::milliseconds(300));
  std::string body;
  Reply reply = limited.get(server.url(), body);
  ASSERT_TRUE(reply.error);
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(reply.error.message().find("imed out"), std::string::npos) << reply.error.message();
  Client client;
  // Port 1 on loopback: nothing listens, the connection is refused at once.
  reply = client.head("http://127.0.0.1:1/");
  ASSERT_TRUE(reply.error);
  // Only the prefix is compared, as the rest is the text for the failed connection.
  EXPECT_EQ(reply.error.message().rfind("Head \"http://127.0.0.1:1/\": ", 0), 0u);
}

}  // namespace
}  // namespace zoze::http
