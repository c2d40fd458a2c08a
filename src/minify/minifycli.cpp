// The `minify` command.

#include "shell/commands.h"

namespace zoze {

void cmdMinify(cli::Command& cmd) {
  cmd.spec = "[-o] SRC DST";
  cmd.longDescription = "Minify JS, CSS, JSON, HTML, SVG, XML";
  cmd.stringArg("SRC", "", "Original File");
  cmd.stringArg("DST", "", "Minified File");
  cmd.boolOpt("o", false, "Overwrite Output File");
  cmd.action = [] { notAvailable("minify"); };
}

}  // namespace zoze
