// The `compress compress` and `compress decompress` commands.

#include "compression/compress.h"
#include "format/log.h"
#include "format/print.h"
#include "shell/commands.h"
#include "shell/file.h"
#include "shell/variables.h"

namespace zoze {

void cmdCompress(cli::Command& cmd) {
  cmd.spec = "[-a] [-l] [-v] [-i] [-o] [-v] [SRC] [NEW]";
  std::string& compressiontype = cmd.stringOpt(
      "a", "gz", "Compression Algorithm: (s2, snappy, gzip, zip, zstd, zlib, brotli)");
  long& compressionlevel =
      cmd.intOpt("l", 5, "Compression Level: (1-11) (brotli, gzip, zlib, zstd)");
  bool& compressionstdin = cmd.boolOpt("i", false, "Use stdin");
  bool& compressionstdout = cmd.boolOpt("o", false, "Use stdout");
  bool& compressionsverbose = cmd.boolOpt("v", false, "Verbose output");
  std::string& originalFile = cmd.stringArg("SRC", "", "Original File");
  std::string& compressedFile = cmd.stringArg("NEW", "", "Compressed File");
  cmd.choices("-a", compressionAlgorithmNames());
  cmd.action = [&originalFile, &compressedFile, &compressiontype, &compressionlevel,
                &compressionstdin, &compressionstdout, &compressionsverbose] {
    if (!fileExists(originalFile)) return;
    lastErr = Error();
    if (auto err = compressMyFile(originalFile, compressedFile, compressiontype, compressionlevel,
                                  compressionstdin, compressionstdout, compressionsverbose)) {
      // A refusal is printed as the report; lost data ends the run with its reason and status 1.
      if (lastErr) logFatal(err.message());
      println(err);
    }
  };
}

void cmdDeCompress(cli::Command& cmd) {
  cmd.spec = "[-i] [-o] [-v] [-a] SRC [NEW]";
  std::string& compressedFile = cmd.stringArg("SRC", "", "Original File");
  std::string& originalFile = cmd.stringArg("NEW", "", "Compressed File");
  bool& compressionstdin = cmd.boolOpt("i", false, "Use stdin");
  bool& compressionstdout = cmd.boolOpt("o", false, "Use stdout");
  bool& compressionverbose = cmd.boolOpt("v", false, "Verbose output");
  std::string& compressiontype =
      cmd.stringOpt("a", "", "Compression Algorithm: (s2, snappy, gzip, zip, zstd, zlib, brotli)");
  cmd.choices("-a", compressionAlgorithmNames());
  cmd.action = [&compressedFile, &originalFile, &compressiontype, &compressionstdin,
                &compressionstdout, &compressionverbose] {
    if (!fileExists(compressedFile)) return;
    lastErr = Error();
    if (auto err = decompressMyFile(compressedFile, originalFile, compressiontype, compressionstdin,
                                    compressionstdout, compressionverbose)) {
      // A refusal is printed as the report; a damaged input or lost data ends the run with its
      // reason and status 1, and no file was left under the destination's name.
      if (lastErr) logFatal(err.message());
      println(err);
    }
  };
}

}  // namespace zoze
