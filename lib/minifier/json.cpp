// The JSON minifier: a streaming parser that checks the grammar and copies every token except
// insignificant whitespace. Strings and numbers pass through byte for byte.
#include <string>

#include "minifier/chars.h"
#include "minifier/minifier.h"
#include "minifier/stream.h"

namespace zoze::minify {

namespace {

// Nesting deeper than this is refused rather than tracked without bound.
constexpr size_t kMaxDepth = 1 << 20;

int skipSpace(Reader& in) {
  int c = in.peek();
  while (isXmlSpace(c)) {
    in.skip();
    c = in.peek();
  }
  return c;
}

// Copies a string whose opening quote is next; the reader has already checked UTF-8.
Error copyString(Reader& in, Writer& out) {
  out.put(static_cast<char>(in.get()));
  for (;;) {
    std::string_view w = in.window();
    if (w.empty()) return Error("unterminated string");
    size_t n = 0;
    while (n < w.size() && w[n] != '"' && w[n] != '\\' && static_cast<unsigned char>(w[n]) >= 0x20)
      ++n;
    out.write(w.substr(0, n));
    in.skip(n);
    if (n < w.size()) {
      char c = w[n];
      if (c == '"') {
        out.put(c);
        in.skip();
        return Error();
      }
      if (c != '\\') return Error("control character in string");
      int e = in.peek(1);
      if (e == 'u') {
        for (size_t k = 2; k < 6; ++k) {
          if (!isHexDigit(in.peek(k))) return Error("invalid escape in string");
        }
        for (int k = 0; k < 6; ++k) out.put(static_cast<char>(in.get()));
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        out.put(static_cast<char>(in.get()));
        out.put(static_cast<char>(in.get()));
      } else {
        return Error(e < 0 ? "unterminated string" : "invalid escape in string");
      }
    }
  }
}

Error copyNumber(Reader& in, Writer& out) {
  auto digits = [&]() {
    size_t n = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
      out.put(static_cast<char>(in.get()));
      ++n;
    }
    return n;
  };
  if (in.peek() == '-') out.put(static_cast<char>(in.get()));
  if (in.peek() == '0') {
    out.put(static_cast<char>(in.get()));
  } else if (digits() == 0) {
    return Error("invalid number");
  }
  if (in.peek() == '.') {
    out.put(static_cast<char>(in.get()));
    if (digits() == 0) return Error("invalid number");
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    out.put(static_cast<char>(in.get()));
    if (in.peek() == '+' || in.peek() == '-') out.put(static_cast<char>(in.get()));
    if (digits() == 0) return Error("invalid number");
  }
  return Error();
}

Error copyLiteral(Reader& in, Writer& out, std::string_view word) {
  if (!in.startsWith(word)) return Error("invalid value");
  out.write(word);
  in.skip(word.size());
  return Error();
}

Error run(Reader& in, Writer& out) {
  // One entry per open container: true for an object.
  std::vector<bool> stack;
  bool first = true;  // no value written yet at the top level
  // A byte order mark says nothing that UTF-8 output needs.
  if (in.startsWith("\xEF\xBB\xBF")) in.skip(3);
  for (;;) {
    // Expect a value.
    int c = skipSpace(in);
    if (stack.empty()) {
      if (c < 0) return first ? Error("unexpected end of input") : Error();
      // Values in a row (JSON lines) stay apart on lines of their own.
      if (!first) out.put('\n');
      first = false;
    }
    Error err;
    switch (c) {
      case '{':
      case '[':
        if (stack.size() >= kMaxDepth) return Error("nesting too deep");
        out.put(static_cast<char>(in.get()));
        stack.push_back(c == '{');
        c = skipSpace(in);
        if (c == (stack.back() ? '}' : ']')) {
          out.put(static_cast<char>(in.get()));
          stack.pop_back();
          break;
        }
        if (stack.back()) {
          if (c != '"') return Error(c < 0 ? "unexpected end of input" : "expected object key");
          if ((err = copyString(in, out))) return err;
          if (skipSpace(in) != ':') return Error("expected ':'");
          out.put(static_cast<char>(in.get()));
        }
        continue;
      case '"':
        err = copyString(in, out);
        break;
      case 't':
        err = copyLiteral(in, out, "true");
        break;
      case 'f':
        err = copyLiteral(in, out, "false");
        break;
      case 'n':
        err = copyLiteral(in, out, "null");
        break;
      case -1:
        return Error("unexpected end of input");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          err = copyNumber(in, out);
        } else {
          return Error("invalid value");
        }
    }
    if (err) return err;
    // After a value: close containers or continue with a comma.
    for (;;) {
      if (stack.empty()) break;
      c = skipSpace(in);
      if (c == ',') {
        out.put(static_cast<char>(in.get()));
        if (stack.back()) {
          if (skipSpace(in) != '"') return Error("expected object key");
          if ((err = copyString(in, out))) return err;
          if (skipSpace(in) != ':') return Error("expected ':'");
          out.put(static_cast<char>(in.get()));
        }
        break;
      }
      if (c == (stack.back() ? '}' : ']')) {
        out.put(static_cast<char>(in.get()));
        stack.pop_back();
        continue;
      }
      return Error(c < 0 ? "unexpected end of input" : "expected ',' or end of container");
    }
  }
}

}  // namespace

Error minifyJSON(std::istream& input, std::ostream& output, const Settings&) {
  Reader in(input);
  Writer out(output);
  Error err = run(in, out);
  return finishWith(in, err, out);
}

}  // namespace zoze::minify
