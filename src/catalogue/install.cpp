// The tool installer.

#include "catalogue/install.h"

#include <fmt/format.h>

#include <optional>

#include "catalogue/versions.h"
#include "compression/compress.h"
#include "format/print.h"
#include "network/download.h"
#include "shell/commands.h"
#include "shell/file.h"
#include "shell/variables.h"
#include "sys/beneath.h"
#include "sys/signalrename.h"
#include "sys/sys.h"

namespace zoze {
namespace {

constexpr const char* kLocal = "/usr/local/";

// Copies the running executable to `temporary` with mode 0755 and flushes it.
Error copyExecutable(const std::string& temporary) {
  auto source = sys::File::open(executablePath, sys::File::Mode::Read);
  if (!source) return source.error();
  // A leftover of an earlier run, if any; createNew below refuses whatever is still there.
  ignore(sys::removeFile(temporary));
  auto out = sys::createNew(temporary, 0755);
  if (!out) return out.error();
  Error err = sys::copyData(*source, *out);
  // The umask must not take the execute bits from the others.
  if (!err) err = sys::changeMode(*out, 0755);
  if (!err) err = out->sync();
  Error closeErr = out->close();
  return err ? err : closeErr;
}

}  // namespace

InstallCheck InstallChecks(const std::string& directory) {
  InstallCheck check{directory.empty() ? "/usr/local" : directory, false};
  if (!writable(check.directory)) {
    print(fmt::format("raruvive requires permissions to install go in {}\n", check.directory));
  }
  check.writable = writable(check.directory);
  return check;
}

void installgolang() {
  std::string toolchain = std::string(kLocal) + "go";
  if (!InstallChecks(toolchain).writable) return;
  std::string version = getVersions("go");
  // The release for the machine this build runs on: the build target's OS and architecture.
  std::string suffix = buildOSDownloadFile("go", "current", "current");
  std::string archive = "go" + version + suffix;
  print(fmt::format("Installing: golang in {}\n", toolchain));
  std::string dated = toolchain + "-" + ISO8601DateFileSafe();
  if (Error err = sys::renameFile(toolchain, dated)) {
    exitWithMessage(stdout, sprintln("Move command execution error: ", err));
  }
  println("Moving " + toolchain + " to " + dated);
  // Interrupted until the archive is in (Ctrl-C, SIGTERM, a closed terminal), the process first
  // renames the toolchain back, as after a failed download.
  std::optional<sys::RenameOnSignal> restore(std::in_place, dated, toolchain);
  println("Downloading golang v" + version);
  std::string url = fetchAPIURL("go") + suffix;
  auto saved = tryDownload(url);
  restore.reset();
  if (!saved) {
    // A failed download must not leave the machine without its toolchain: it goes back.
    if (Error err = sys::renameFile(dated, toolchain)) {
      println(err);
    } else {
      println("Moving " + dated + " back to " + toolchain);
    }
    failDownload(url, saved.error());
  }
  println("Decompressing " + archive);
  if (Error err = decompressMyFile(archive, "go" + version + ".tar", "", false, false, true)) {
    println(err);
  }
}

void installkeltools() {
  std::string directory = std::string(kLocal) + "bin/";
  if (!InstallChecks(directory).writable) return;
  println("Installing: " + executablePath + " in " + directory);
  std::string target = directory + "zoze";
  std::string temporary = directory + ".zoze.install";
  // The copy is made before anything is removed: the running executable may be one of the
  // files replaced. It reaches its name by a rename, so a copy running from there is never
  // written into.
  Error err = copyExecutable(temporary);
  ignore(sys::removeFile(directory + "raruvive"));
  if (!err) err = sys::renameFile(temporary, target);
  if (err) {
    // Cleaning up after the failure that is reported next.
    ignore(sys::removeFile(temporary));
    println(err);
  }
}

}  // namespace zoze
