// The `web` commands: headers, protocol, size and tags.

#include "shell/commands.h"

namespace zoze {

void cmdWebHeaders(cli::Command& cmd) {
  cmd.spec = "[-i] URL";
  cmd.longDescription = "Print HTTP Headers";
  cmd.boolOpt("i", false, "Include Insecure Headers");
  cmd.stringArg("URL", "", "URL to check");
  cmd.action = [] { notAvailable("web headers"); };
}

void cmdWebProto(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.longDescription = "Print Max HTTP Protocol";
  cmd.stringArg("URL", "", "URL to check");
  cmd.action = [] { notAvailable("web protocol"); };
}

void cmdWebSize(cli::Command& cmd) {
  cmd.spec = "[-p] URL";
  cmd.longDescription = "Print approximate size of content";
  cmd.stringArg("URL", "", "URL to check");
  cmd.boolOpt("p", false, "Print Detected URLs");
  cmd.action = [] { notAvailable("web size"); };
}

void cmdWebTags(cli::Command& cmd) {
  cmd.spec = "URL";
  cmd.longDescription = "Print Detected Tags";
  cmd.stringArg("URL", "", "URL to check");
  cmd.action = [] { notAvailable("web tags"); };
}

}  // namespace zoze
