// Built beside the program: writes its manual page and its bash and zsh completions from the
// registered command tree, so that they follow every change of a command's interface.
//
// Usage: zoze_docs VERSION DATE README MANPAGE BASH_COMPLETION ZSH_COMPLETION
// DATE (YYYY-MM-DD) dates the page; the README's tour becomes its EXAMPLES.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/docs.h"
#include "shell/commandtree.h"

namespace zoze {
namespace {

// Raw roff source: .TP opens a tagged paragraph, .B sets its tag in bold, and a text line that
// began with a period would be taken as a request. The doubled backslash leaves a single one
// before the hyphen, which makes roff print a minus sign.
constexpr const char* kExitStatus =
    ".TP\n.B 0\n"
    "The command completed; errors a command reports on standard output also end with 0.\n"
    ".TP\n.B 1\n"
    "A fatal failure: a failed download, unreadable firmware tables, a zip archive error, a file\n"
    "that cannot be sized or linked, a Wake\\-on\\-LAN sender that cannot start.\n"
    ".TP\n.B 2\n"
    "A usage error, a command group given without a command, or a DHCP lease monitor that cannot\n"
    "listen.\n";

constexpr const char* kEnvironment =
    ".TP\n.B http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY\n"
    "The proxy for plain and TLS web requests (downloads, web, versions, install, profile,\n"
    "self\\-update), as libcurl reads them; the git commands use them as libgit2 does, beside\n"
    "git's own http.proxy setting.\n"
    ".TP\n.B no_proxy, NO_PROXY\n"
    "Hosts reached without the proxy.\n"
    ".TP\n.B SSL_CERT_FILE, SSL_CERT_DIR\n"
    "A certificate bundle or directory trusted instead of the system's, also for the proxy.\n"
    ".TP\n.B SSH_AUTH_SOCK\n"
    "The ssh agent whose identities the git commands offer over ssh://, before the key files.\n"
    ".TP\n.B TERM\n"
    "When it is dumb or not set, progress bars are one line redrawn after a carriage return,\n"
    "without cursor movement.\n"
    ".TP\n.B USER, HOME\n"
    "The user name and home directory, when the user database has no entry for the user.\n";

constexpr const char* kFiles =
    ".TP\n.B /sys/firmware/dmi/tables/smbios_entry_point, /sys/firmware/dmi/tables/DMI\n"
    "The firmware's SMBIOS tables, read by \\fBhardware\\fR.\n"
    ".TP\n.B /proc/cpuinfo, /sys/devices/system/cpu\n"
    "The kernel's view of the processor, read by \\fBhardware cpu\\fR and \\fBcpuid\\fR.\n"
    ".TP\n.B /usr/local/go, /usr/local/bin/zoze\n"
    "Written by \\fBinstall go\\fR and \\fBinstall zoze\\fR.\n"
    ".TP\n.B ~/.tmux, ~/.tmux.conf, ~/.byobu, /usr/bin/tmux\\-mem\\-cpu\\-load\n"
    "Written by \\fBprofile tmux\\fR; the previous files are moved aside and removed at the end.\n"
    ".TP\n.B ~/.vim, ~/.vimrc\n"
    "Written by \\fBprofile vim\\fR, in the same way.\n"
    ".TP\n.B ~/.ssh/known_hosts, ~/.ssh/id_ed25519, ~/.ssh/id_ecdsa, ~/.ssh/id_rsa\n"
    "Read by the git commands over ssh://: the server's host key must be the one in known_hosts\n"
    "(an unknown or changed key is refused), and the key files without a passphrase are offered\n"
    "after the agent's identities. Here ~ is HOME, as libgit2 takes it.\n"
    ".TP\n.B /etc/hosts\n"
    "Read for host names before the resolver is asked.\n";

constexpr const char* kSeeAlso =
    ".BR brotli (1),\n.BR curl (1),\n.BR dmidecode (8),\n.BR file (1),\n.BR git (1),\n"
    ".BR gzip (1),\n.BR oathtool (1),\n.BR sha256sum (1),\n.BR tmux (1),\n.BR vim (1),\n"
    ".BR zstd (1)\n";

// The README's tour ("## A short tour": indented lines, a command in the first 31 columns after
// the indent, its explanation after them, continued on lines that leave the command blank) as
// tagged paragraphs. Empty when the README or the tour is missing.
std::string examplesFromReadme(const char* path) {
  std::ifstream in(path);
  std::string line;
  bool inTour = false;
  std::string out;
  constexpr size_t kIndent = 4;
  constexpr size_t kText = 35;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) {
      inTour = line == "## A short tour";
      continue;
    }
    if (!inTour || line.size() <= kIndent || !line.starts_with("    ")) continue;
    std::string command = line.substr(kIndent, kText - kIndent);
    std::string text = line.size() > kText ? line.substr(kText) : "";
    size_t end = command.find_last_not_of(' ');
    size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? "" : text.substr(start);
    if (end == std::string::npos) {
      if (!out.empty() && !text.empty()) out += cli::roff(text) + "\n";
      continue;
    }
    out += ".TP\n.B " + cli::roff(command.substr(0, end + 1)) + "\n";
    if (!text.empty()) out += cli::roff(text) + "\n";
  }
  return out;
}

bool writeFile(const char* path, const std::string& text) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write; buffered data may
  // also fail to reach the file only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::perror(path);
  return ok;
}

}  // namespace
}  // namespace zoze

int main(int argc, char** argv) {
  using namespace zoze;
  if (argc != 7) {
    std::fputs("usage: zoze_docs VERSION DATE README MANPAGE BASH_COMPLETION ZSH_COMPLETION\n",
               stderr);
    return 2;
  }
  std::string examples = examplesFromReadme(argv[3]);
  if (examples.empty()) {
    std::fprintf(stderr, "zoze_docs: no tour in %s\n", argv[3]);
    return 1;
  }
  auto root = buildRoot();
  cli::declareAll(*root);
  cli::ManInfo info;
  info.version = argv[1];
  info.date = argv[2];
  info.summary =
      "compress, decompress, hash, identify and minify files; inspect web sites, the network and "
      "the hardware; download, install and clone";
  info.description = {
      "zoze is a command-line multi-tool for system administrators and web developers: it "
      "compresses and decompresses files, hashes files and texts, identifies file types, computes "
      "one-time passwords, reports the machine's hardware, inspects web sites, checks the network "
      "connection, downloads files, installs toolchains and profiles, reads git repositories and "
      "minifies web files.",
      "Commands are chosen level by level by any of their aliases; options stand before "
      "arguments. Run without arguments, zoze prints the version banner and the command list."};
  info.extraSections = {{"EXIT STATUS", kExitStatus},
                        {"ENVIRONMENT", kEnvironment},
                        {"FILES", kFiles},
                        {"EXAMPLES", examples},
                        {"SEE ALSO", kSeeAlso}};
  bool ok = writeFile(argv[4], cli::manPage(*root, info));
  ok = writeFile(argv[5], cli::bashCompletion(*root)) && ok;
  ok = writeFile(argv[6], cli::zshCompletion(*root)) && ok;
  return ok ? 0 : 1;
}
