#include "minify/minify.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <istream>
#include <ostream>
#include <streambuf>

#include "base/text.h"
#include "format/duration.h"
#include "format/print.h"
#include "minifier/js.h"
#include "shell/file.h"
#include "shell/variables.h"
#include "sys/mapped.h"
#include "sys/pending.h"
#include "sys/sys.h"

namespace zoze {

namespace {

// A stream buffer over an open file, so the minifiers stream from file to file.
class FileBuf : public std::streambuf {
 public:
  explicit FileBuf(sys::File& file) : file_(file) {}
  ~FileBuf() override { sync(); }

 protected:
  int_type underflow() override {
    // Made on the first read: a buffer that only writes (or a minifier that maps its input)
    // never needs it.
    if (buf_.empty()) buf_.resize(kSize);
    Result<size_t> n = file_.read(buf_.data(), buf_.size());
    if (!n.ok()) error_ = n.error();
    if (!n.ok() || *n == 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + *n);
    return traits_type::to_int_type(buf_[0]);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (Error err = file_.write(std::string_view(s, static_cast<size_t>(n)))) {
      error_ = err;
      return 0;
    }
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 public:
  /// The first read or write failure, which the stream itself reports only as an end or a fault.
  const Error& error() const { return error_; }

 private:
  Error error_;
  static constexpr size_t kSize = 256 << 10;
  sys::File& file_;
  std::vector<char> buf_;
};

}  // namespace

std::string detectMimetype(const std::string& type, const std::string& name) {
  if (!type.empty()) return type;
  std::string_view extension = pathExtension(name);
  // A name that ends in "." has an empty extension, which no type is listed for.
  if (extension.empty() && !name.ends_with('.')) return "";
  auto it = mimeByExtension.find(std::string(extension));
  if (it != mimeByExtension.end()) return it->second;
  println("cannot infer mimetype from extension in", name);
  return "unknown";
}

bool minifier(const std::string& source, const std::string& destination) {
  // The registry is built by the library for each call it serves.
  Result<sys::FileInfo> info = sys::statPath(source);
  if (!info.ok() && sys::isNotExist(info.error())) {
    println("File: ", source, " does not exist.");
    return false;
  }
  // A source that cannot be read or a destination that cannot be made is a failure, which the
  // command reports on standard error.
  Result<sys::File> in = sys::File::open(source, sys::File::Mode::Read);
  if (!in.ok()) {
    lastErr = in.error();
    return false;
  }
  // Truncating the destination would destroy the source when both name the same file.
  Result<sys::FileInfo> srcInfo = in->stat();
  Result<sys::FileInfo> dstInfo = sys::statPath(destination);
  if (srcInfo.ok() && dstInfo.ok() && sys::sameFile(*srcInfo, *dstInfo)) {
    println("source and destination are the same file");
    return false;
  }
  // The output is written beside the destination and takes its place only when complete.
  Result<sys::PendingFile> pending =
      sys::PendingFile::create(destination, 0666, sys::Existing::Replace);
  if (!pending.ok()) {
    lastErr = pending.error();
    return false;
  }
  sys::File* out = &pending->file();
  auto start = std::chrono::steady_clock::now();
  {
    FileBuf inBuf(*in), outBuf(*out);
    std::istream input(&inBuf);
    std::ostream output(&outBuf);
    std::string type = detectMimetype("", source);
    if (type == "text/javascript") {
      // A script is read whole (mapped where it can be), and the minifier gives back the pages
      // it has done with.
      sys::WholeRead whole = sys::readWholeFile(source);
      lastErr = whole.error ? whole.error
                            : minify::minifyJSSource(whole.input.view(), output,
                                                     [&whole](size_t from, size_t to) {
                                                       whole.input.release(from, to);
                                                     });
    } else {
      lastErr = minify::minify(type, input, output);
    }
    output.flush();
    // The system's own words for a failed read or write are more useful than the stream's.
    if (inBuf.error()) lastErr = inBuf.error();
    if (outBuf.error()) lastErr = outBuf.error();
  }
  println("Detected MIME Type: ", detectMimetype("", source));
  Result<sys::FileInfo> inInfo = in->stat();
  Result<sys::FileInfo> outInfo = out->stat();
  int64_t inSize = inInfo.ok() ? inInfo->size : 0;
  int64_t outSize = outInfo.ok() ? outInfo->size : 0;
  println("Original Size: ", formatSize(static_cast<uint64_t>(inSize)), "(", inSize, ")");
  println("New File Size: ", formatSize(static_cast<uint64_t>(outSize)), "(", outSize, ")");
  int64_t saved = inSize - outSize;
  fmt::print("Saved: {} ({} %)\n", saved,
             percentText(static_cast<double>(saved) / static_cast<double>(inSize) * 100));
  println("Time: ", durationText(std::chrono::steady_clock::now() - start));
  // A rejected input or a failed write leaves nothing under the destination's name.
  if (lastErr) {
    pending->discard();
  } else if (Error err = pending->commit()) {
    lastErr = err;
  }
  return true;
}

}  // namespace zoze
