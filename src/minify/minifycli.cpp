// The `minify` command.

#include <fmt/format.h>

#include "format/log.h"
#include "format/print.h"
#include "minify/minify.h"
#include "shell/commands.h"
#include "shell/file.h"
#include "shell/variables.h"

namespace zoze {

void cmdMinify(cli::Command& cmd) {
  cmd.spec = "[-o] SRC DST";
  cmd.longDescription = "Minify JS, CSS, JSON, HTML, SVG, XML";
  std::string& originalFile = cmd.stringArg("SRC", "", "Original File");
  std::string& minifiedFile = cmd.stringArg("DST", "", "Minified File");
  bool& overFile = cmd.boolOpt("o", false, "Overwrite Output File");
  cmd.action = [&originalFile, &minifiedFile, &overFile] {
    if (fileExists(minifiedFile) && !overFile) {
      print(fmt::format("Destination {} file exists already", minifiedFile));
      return;
    }
    lastErr = Error();
    minifier(originalFile, minifiedFile);
    // The report stands as printed; a rejected input (or a failed write) also ends the run with
    // its reason and status 1, so that scripts and build steps notice the partial destination.
    if (lastErr) logFatal(lastErr.message());
  };
}

}  // namespace zoze
