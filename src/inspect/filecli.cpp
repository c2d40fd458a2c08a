// The `file identify` and `file header` commands.

#include "shell/commands.h"

namespace zoze {

void cmdIDFile(cli::Command& cmd) {
  cmd.spec = "[-e | -m | -t | -b] FILE";
  cmd.longDescription = "Identify file types";
  cmd.stringArg("FILE", "", "Input File for identification");
  cmd.boolOpt("e", false, "Report Extension");
  cmd.boolOpt("m", false, "Report MIME");
  cmd.boolOpt("t", false, "Report Type");
  cmd.boolOpt("b", false, "Report Type");
  cmd.action = [] { notAvailable("file identify"); };
}

void cmdHeader(cli::Command& cmd) {
  cmd.spec = "[-f] [-b] FILE";
  cmd.longDescription = "Print Header of file, by deafault first 4 bytes";
  cmd.stringArg("FILE", "", "Input File");
  cmd.intOpt("f", 0, "Starting Byte");
  cmd.intOpt("b", 2, "Number of Bytes");
  cmd.action = [] { notAvailable("file header"); };
}

}  // namespace zoze
