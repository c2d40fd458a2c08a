// The `compress compress` and `compress decompress` commands.

#include "shell/commands.h"

namespace zoze {

void cmdCompress(cli::Command& cmd) {
  cmd.spec = "[-a] [-l] [-v] [-i] [-o] [-v] [SRC] [NEW]";
  cmd.stringOpt("a", "gz", "Compression Algorithm: (s2, snappy, gzip, zip, zstd, zlib, brotli)");
  cmd.intOpt("l", 5, "Compression Level: (1-11) (brotli, gzip, zlib, zstd)");
  cmd.boolOpt("i", false, "Use stdin");
  cmd.boolOpt("o", false, "Use stdout");
  cmd.boolOpt("v", false, "Verbose output");
  cmd.stringArg("SRC", "", "Original File");
  cmd.stringArg("NEW", "", "Compressed File");
  cmd.action = [] { notAvailable("compress compress"); };
}

void cmdDeCompress(cli::Command& cmd) {
  cmd.spec = "[-i] [-o] [-v] [-a] SRC [NEW]";
  cmd.stringArg("SRC", "", "Original File");
  cmd.stringArg("NEW", "", "Compressed File");
  cmd.boolOpt("i", false, "Use stdin");
  cmd.boolOpt("o", false, "Use stdout");
  cmd.boolOpt("v", false, "Verbose output");
  cmd.stringOpt("a", "", "Compression Algorithm: (s2, snappy, gzip, zip, zstd, zlib, brotli)");
  cmd.action = [] { notAvailable("compress decompress"); };
}

}  // namespace zoze
