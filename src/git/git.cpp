#include "git/git.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <vector>

#include "format/print.h"
#include "gitrepo/packscan.h"
#include "shell/variables.h"
#include "sys/tree.h"

namespace zoze {
namespace {

// The server's progress text, shown as it arrives.
void printProgress(std::string_view text) {
  print(text);
  std::fflush(stdout);
}

enum class History { Skip, Print };

// headrepo and logrepo. libgit2 keeps references only on disk, so they go into a private
// directory on memory-backed storage, which goes away with the command however it ends; the
// fetched pack is not stored or indexed there: only its commits and tags are kept, in memory
// (git::Checkout::History). A repository on this machine, file:// URL or path, is copied
// rather than packed anew.
void showRemote(const std::string& url, History history) {
  if (lastErr) println(lastErr);
  auto scratch = sys::makePrivateDirectory(sys::memoryTempDirectory(), "zoze-git-");
  if (!scratch) {
    println(scratch.error());
    return;
  }
  sys::TreeRemoval removal(*scratch, sys::RemoveRoot::Yes);
  auto repository = git::clone(url, *scratch, git::Checkout::History, printProgress);
  lastErr = repository.error();
  if (!repository) {
    println(repository.error());
    // Go on with what the failed clone left: an empty repository, whose HEAD cannot resolve.
    repository = git::initBare(*scratch);
    if (!repository) {
      // A library that cannot be loaded fails both the same way: its error is printed once.
      if (repository.error().message() != lastErr.message()) println(repository.error());
      return;
    }
  }
  auto head = git::resolveHead(*repository);
  if (!head) {
    println(head.error());
    return;
  }
  println("Current Branch:", head->name);
  print("Hash: " + head->target.hex() + "\n");
  if (history == History::Skip) return;
  Error error = walkHistory(
      head->target, [&](const git::ObjectId& id) { return git::readCommit(*repository, id); },
      [](const git::Commit& commit) { print(commitText(commit)); });
  if (error) println(error);
}

}  // namespace

std::string gitDate(int64_t time, int offsetMinutes) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A commit states any 64-bit time: one whose local time leaves what 64 bits or the calendar's
  // years hold is shown as the epoch in UTC, as git does.
  static_assert(sizeof(std::time_t) == sizeof(int64_t));
  std::time_t local = 0;
  std::tm fields{};
  if (__builtin_add_overflow(time, int64_t{offsetMinutes} * 60, &local) ||
      gmtime_r(&local, &fields) == nullptr) {
    local = 0;
    gmtime_r(&local, &fields);
    offsetMinutes = 0;
  }
  int64_t offset = std::abs(int64_t{offsetMinutes});
  char text[80];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04lld %c%02lld%02lld",
                kWeekdays[fields.tm_wday], kMonths[fields.tm_mon], fields.tm_mday, fields.tm_hour,
                fields.tm_min, fields.tm_sec, static_cast<long long>(fields.tm_year) + 1900,
                offsetMinutes < 0 ? '-' : '+', static_cast<long long>(offset / 60),
                static_cast<long long>(offset % 60));
  return text;
}

std::string commitText(const git::Commit& commit) {
  std::string text = "commit " + commit.id.hex() + "\n";
  text += "Author: " + commit.author.name + " <" + commit.author.email + ">\n";
  text += "Date:   " + gitDate(commit.author.time, commit.author.offsetMinutes) + "\n\n";
  std::string_view rest = commit.message;
  for (;;) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty()) {
      text += "    ";
      text += line;
    }
    if (end == std::string_view::npos) break;
    text += '\n';
    rest.remove_prefix(end + 1);
  }
  text += "\n\n";
  return text;
}

Error walkHistory(const git::ObjectId& start,
                  const std::function<Result<git::Commit>(const git::ObjectId&)>& read,
                  const std::function<void(const git::Commit&)>& visit) {
  std::unordered_set<git::ObjectId, git::ObjectIdHash> visited;
  // Parents go on the stack last first, so the first parent's ancestry is taken before the
  // second parent comes up; a commit reached again by another path is skipped when popped.
  std::vector<git::ObjectId> pending{start};
  while (!pending.empty()) {
    git::ObjectId id = pending.back();
    pending.pop_back();
    if (!visited.insert(id).second) continue;
    auto commit = read(id);
    if (!commit) return commit.error();
    visit(*commit);
    for (auto parent = commit->parents.rbegin(); parent != commit->parents.rend(); ++parent) {
      if (!visited.contains(*parent)) pending.push_back(*parent);
    }
  }
  return {};
}

void clonerepo(const std::string& url, std::string path) {
  if (path.empty()) {
    auto cwd = sys::workingDirectory();
    if (cwd) {
      path = *cwd;
    } else {
      lastErr = cwd.error();
      println(lastErr);
    }
  }
  print("Cloning " + url + " in " + path + "\n");
  std::fflush(stdout);
  // What this clone creates goes again if it fails or is interrupted: libgit2 removes only the
  // directory it made last, not the parents it made for it.
  std::optional<sys::TreeRemoval> removal;
  std::string created = sys::firstMissingDirectory(path);
  if (!created.empty()) {
    removal.emplace(created, sys::RemoveRoot::Yes);
  } else if (sys::isEmptyDirectory(path)) {
    removal.emplace(path, sys::RemoveRoot::No);
  }
  Error error;
  {
    auto repository = git::clone(url, path, git::Checkout::WorkingTree, printProgress);
    error = repository.error();
    if (!error) error = git::updateSubmodules(*repository, 10, printProgress);
  }
  lastErr = error;
  if (error) {
    println(error);
    if (removal) ignore(removal->remove());
  } else if (removal) {
    removal->release();
  }
}

void headrepo(const std::string& url) { showRemote(url, History::Skip); }

void logrepo(const std::string& url) { showRemote(url, History::Print); }

}  // namespace zoze
