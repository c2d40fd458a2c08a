#include "git/git.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "format/print.h"
#include "shell/variables.h"
#include "sys/tree.h"

namespace zoze {
namespace {

struct ObjectIdHash {
  size_t operator()(const git::ObjectId& id) const {
    size_t value;
    std::memcpy(&value, id.bytes.data(), sizeof value);
    return value;
  }
};

// The server's progress text, shown as it arrives.
void printProgress(std::string_view text) {
  print(text);
  std::fflush(stdout);
}

enum class History { Skip, Print };

// headrepo and logrepo. libgit2 cannot fetch into an object store held in memory, so the
// repository is cloned bare into a private directory on memory-backed storage instead, which
// goes away with the command however it ends. A repository on this machine, file:// URL or
// path, is copied rather than packed anew: only its objects are read.
void showRemote(const std::string& url, History history) {
  if (lastErr) println(lastErr);
  auto scratch = sys::makePrivateDirectory(sys::memoryTempDirectory(), "zoze-git-");
  if (!scratch) {
    println(scratch.error());
    return;
  }
  sys::TreeRemoval removal(*scratch, sys::RemoveRoot::Yes);
  auto repository = git::clone(url, *scratch, git::Checkout::Bare, printProgress);
  lastErr = repository.error();
  if (!repository) {
    println(repository.error());
    // Go on with what the failed clone left: an empty repository, whose HEAD cannot resolve.
    repository = git::initBare(*scratch);
    if (!repository) {
      println(repository.error());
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
  using namespace std::chrono;
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  sys_seconds local{seconds{time + int64_t{offsetMinutes} * 60}};
  sys_days day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss clock{local - day};
  unsigned dayOfWeek = weekday{day}.c_encoding();
  int offset = std::abs(offsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02u %02d:%02d:%02d %04d %c%02d%02d", kWeekdays[dayOfWeek],
                kMonths[unsigned{date.month()} - 1], unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), int{date.year()},
                offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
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
  std::unordered_set<git::ObjectId, ObjectIdHash> visited;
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
    if (removal) removal->remove();
  } else if (removal) {
    removal->release();
  }
}

void headrepo(const std::string& url) { showRemote(url, History::Skip); }

void logrepo(const std::string& url) { showRemote(url, History::Print); }

}  // namespace zoze
