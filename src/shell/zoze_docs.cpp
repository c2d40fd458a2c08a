// Built beside the program: writes its manual page and its bash and zsh completions from the
// registered command tree, so that they follow every change of a command's interface.
//
// Usage: zoze_docs VERSION MANPAGE BASH_COMPLETION ZSH_COMPLETION

#include <cstdio>
#include <string>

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
    ".TP\n.B http_proxy, https_proxy, no_proxy\n"
    "The proxy for plain and TLS web requests, and the hosts reached without it.\n"
    ".TP\n.B SSL_CERT_FILE, SSL_CERT_DIR\n"
    "A certificate bundle or directory trusted instead of the system's.\n"
    ".TP\n.B USER, HOME\n"
    "The user name and home directory, when the user database has no entry for the user.\n";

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
  // The program's name and four arguments make 5. Status 2 means wrong usage, 1 a file that could
  // not be written.
  if (argc != 5) {
    std::fputs("usage: zoze_docs VERSION MANPAGE BASH_COMPLETION ZSH_COMPLETION\n", stderr);
    return 2;
  }
  auto root = buildRoot();
  // buildRoot leaves each command's options and subcommands to its setup; declaring them all here
  // lets the three generators see the whole tree.
  cli::declareAll(*root);
  cli::ManInfo info;
  info.version = argv[1];
  info.description = {
      "zoze is a command-line multi-tool for system administrators and web developers: it "
      "compresses and decompresses files, hashes files and texts, identifies file types, computes "
      "one-time passwords, reports the machine's hardware, inspects web sites, checks the network "
      "connection, downloads files, installs toolchains and profiles, reads git repositories and "
      "minifies web files.",
      "Commands are chosen level by level by any of their aliases; options stand before "
      "arguments. Run without arguments, zoze prints the version banner and the command list."};
  info.extraSections = {{"EXIT STATUS", kExitStatus}, {"ENVIRONMENT", kEnvironment}};
  bool ok = writeFile(argv[2], cli::manPage(*root, info));
  // writeFile stands left of && so that the later files are still written after an earlier
  // failure, which ok remembers.
  ok = writeFile(argv[3], cli::bashCompletion(*root)) && ok;
  ok = writeFile(argv[4], cli::zshCompletion(*root)) && ok;
  return ok ? 0 : 1;
}
