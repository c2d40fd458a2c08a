// The `file identify` and `file header` commands.

#include <fmt/format.h>

#include "format/print.h"
#include "inspect/fileinspect.h"
#include "shell/commands.h"
#include "shell/file.h"

namespace zoze {

// The flags can be combined: detectFileType tests -e, -m and -t before -b, so -b counts only when
// none of those is set.
void cmdIDFile(cli::Command& cmd) {
  cmd.spec = "[-e | -m | -t | -b] FILE";
  cmd.longDescription = "Identify file types";
  std::string& originalFile = cmd.stringArg("FILE", "", "Input File for identification");
  bool& extFile = cmd.boolOpt("e", false, "Report Extension");
  bool& mimeFile = cmd.boolOpt("m", false, "Report MIME");
  bool& typeFile = cmd.boolOpt("t", false, "Report Type");
  bool& bestFile = cmd.boolOpt("b", false, "Report Type");
  cmd.action = [&originalFile, &extFile, &mimeFile, &typeFile, &bestFile] {
    if (!fileExists(originalFile)) {
      print(fmt::format("Destination {} file does not exist", originalFile));
      // A missing file ends the action normally after the message, with no error raised.
      return;
    }
    detectFileType(originalFile, extFile, mimeFile, typeFile, bestFile);
  };
}

void cmdHeader(cli::Command& cmd) {
  cmd.spec = "[-f] [-b] FILE";
  cmd.longDescription = "Print Header of file, by deafault first 4 bytes";
  std::string& originalFile = cmd.stringArg("FILE", "", "Input File");
  long& byteFrom = cmd.intOpt("f", 0, "Starting Byte");
  long& byteSize = cmd.intOpt("b", 2, "Number of Bytes");
  cmd.action = [&originalFile, &byteFrom, &byteSize] {
    // getHeader prints its own diagnostics first, so they precede the hexadecimal text. A refused
    // range returns an empty string, and print adds no newline after the digits.
    print(getHeader(originalFile, byteFrom, byteSize));
  };
}

}  // namespace zoze
