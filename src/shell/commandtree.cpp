// The command tree: every command under its aliases, with the root's own options and action.

#include "shell/commandtree.h"

#include "shell/commands.h"
#include "shell/misc.h"

namespace zoze {
namespace {

// The first string lists a command's aliases, separated by spaces. They need to differ only among
// siblings: "c" is compress at the root and compress again below it.
void setupCompress(cli::Command& cmd) {
  cmd.command("c compress encode", "Compress", cmdCompress);
  cmd.command("d decompress decode", "Decompress", cmdDeCompress);
}

void setupAuth(cli::Command& cmd) {
  // The trailing blank of "TOTP " is part of the established help text: keep it.
  cmd.command("t totp", "TOTP ", cmdTOTP);
  cmd.command("h htop", "HOTP", cmdHOTP);
}

void setupWeb(cli::Command& cmd) {
  cmd.command("h head headers", "Print HTTP Headers", cmdWebHeaders);
  cmd.command("p proto protocol", "Print Maximum Supported HTTP Protocol", cmdWebProto);
  cmd.command("s size", "Print approximate size of content", cmdWebSize);
  cmd.command("t tags", "Print Detected Tags", cmdWebTags);
}

void setupNetwork(cli::Command& cmd) {
  cmd.command("c chk check", "Check Internet Connection", cmdNetCheck);
  // The lease monitor listens for DHCP, but its established title is "ARP Leases": keep it.
  cmd.command("l leases", "ARP Leases", cmdNetLeases);
  cmd.command("d down download", "Simple Downloader", cmdNetDownLoader);
  cmd.command("w wol", "Wake on LAN", cmdNetWOL);
  cmd.command("n ntp", "Query NTP", cmdNetNTP);
}

// "h" means header here, headers under web and hash at the root, so "zoze f h" reaches cmdHeader.
void setupFile(cli::Command& cmd) {
  cmd.command("i id identify", "Identify Files", cmdIDFile);
  cmd.command("h head header", "Print out header", cmdHeader);
}

void setupGit(cli::Command& cmd) {
  cmd.command("c clone", "Clone", cmdGitClone);
  cmd.command("h head", "Head", cmdGitHead);
  cmd.command("l log", "Log", cmdGitLog);
}

}  // namespace

// Builds the root and hands its ownership to the caller. The setup functions passed as builders
// add a further level of commands, while the cmd functions fill in a leaf.
std::unique_ptr<cli::Command> buildRoot() {
  auto root = cli::makeRoot("zoze", "Kelo Tool");
  // The banner hashes the executable, so it is made only when it is shown.
  root->lazyLongDescription = fullversion;
  root->spec = "[-u] [-d]";
  root->boolOpt("v", false, "Show the version and exit", cli::ValueInHelp::Hidden);
  bool& updateAPP = root->boolOpt("u", false, "Update Kelo Tools");
  bool& debugAPP = root->boolOpt("d", false, "Debug Information");
  // The captures refer to the option values behind the two references, not to locals of this
  // function, so the action can run after it returns. Those values must live as long as the
  // action, and are read when it runs, not here.
  root->action = [&updateAPP, &debugAPP] { rootAction(updateAPP, debugAPP); };

  // A new alias must not repeat one in this list; "c", "a", "m", "w", "n", "f", "h", "v", "p", "i"
  // and "g" are taken.
  root->command("c comp cmp compress", "Compress data", setupCompress);
  root->command("a auth", "Authentication", setupAuth);
  root->command("m min minify", "Minify Files", cmdMinify);
  root->command("hw hardware", "Hardware Info", cmdHardware);
  root->command("w web", "Web Tools", setupWeb);
  root->command("n net network", "Network Tools", setupNetwork);
  root->command("f file", "File information", setupFile);
  root->command("h hash", "Hash Files or Strings", cmdHash);
  root->command("v ver versions", "Current Versions & Downloads", cmdVersions);
  root->command("p prof profile", "Install Kelo Profiles", cmdProfile);
  root->command("i inst install", "Install Supported Tools", cmdInstall);
  root->command("g git", "Git Client", setupGit);
  return root;
}

}  // namespace zoze
