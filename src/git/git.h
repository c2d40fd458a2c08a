#pragma once
// The git commands' workers: clone a repository, show a remote's HEAD and its history.

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "gitrepo/repository.h"

namespace zoze {

/// The author date of a log block: "Tue Sep 07 09:05:03 2021 +0200", the time shown in the
/// recorded offset (minutes east of UTC), whatever the local zone is.
std::string gitDate(int64_t time, int offsetMinutes);

/// One commit's block of `git log`: the "commit", "Author: " and "Date:   " lines, an empty
/// line, the message with four spaces before each non-empty line, and two line ends.
std::string commitText(const git::Commit& commit);

/// Walks the history from `start`, depth-first, each commit before its ancestors: after a
/// commit, the not yet visited ancestry of its first parent, then of its second, and so on;
/// every commit once. `read` supplies a commit, `visit` receives each as the walk reaches it.
/// Returns the first error of `read`; what was visited before it stays visited.
Error walkHistory(const git::ObjectId& start,
                  const std::function<Result<git::Commit>(const git::ObjectId&)>& read,
                  const std::function<void(const git::Commit&)>& visit);

/// `git clone`: prints "Cloning URL in PATH" (PATH empty: the working directory), clones with
/// a working tree and submodules down to 10 levels, copying the server's progress to standard
/// output; a failure is stored in lastErr and printed, and whatever the clone created (new
/// parent directories included, or the contents of a directory that was empty) is removed.
void clonerepo(const std::string& url, std::string path);

/// `git head`: clones bare into a private scratch directory in memory-backed storage (removed
/// on every way out, signals included), then prints "Current Branch: REF" and "Hash: HASH".
/// Errors are printed on their own lines.
void headrepo(const std::string& url);

/// `git log`: as headrepo, then every commit's block in walkHistory's order, printed as the
/// walk goes.
void logrepo(const std::string& url);

}  // namespace zoze
