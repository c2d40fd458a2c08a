#pragma once
// Git repositories through libgit2, which is opened on first use (lib/sys/dynlib.h), so commands
// that never touch git do not pay for loading it and the libraries behind it. Every error text
// is libgit2's own; failing to load the library is an error too, never the end of the process.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct git_repository;

namespace zoze::git {

/// A commit or object name: the 20 bytes of a SHA-1.
struct ObjectId {
  std::array<uint8_t, 20> bytes{};
  /// The 40 lower-case hexadecimal digits.
  std::string hex() const;
  bool operator==(const ObjectId&) const = default;
};

/// An open repository, freed when the object goes away. Movable, not copyable.
class Repository {
 public:
  Repository() = default;
  explicit Repository(git_repository* handle) : handle_(handle) {}
  Repository(Repository&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Repository& operator=(Repository&& other) noexcept;
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;
  ~Repository();

  git_repository* handle() const { return handle_; }

 private:
  git_repository* handle_ = nullptr;
};

/// Receives the server's human-readable progress text as it arrives (pieces of lines, with the
/// server's own carriage returns and line ends).
using ProgressSink = std::function<void(std::string_view)>;

/// Whether a clone writes out a working tree, keeps only the repository (bare), or keeps only
/// the history: the references on disk and the commits and annotated tags in memory, taken from
/// the fetched pack without indexing it (a repository on this machine is copied as for Bare).
enum class Checkout { WorkingTree, Bare, History };

/// Clones `url` (any URL or path that libgit2 accepts) into `path`: remote "origin", every
/// branch as refs/remotes/origin/..., every tag, full history, the remote's HEAD branch as a
/// local branch tracking origin, checked out unless bare. No credentials are offered; proxies
/// come from git's configuration and the http_proxy/https_proxy/no_proxy variables. A
/// repository on this machine (a path or a file:// URL) is copied, its objects hard-linked where
/// the file system allows, as git does for a path, rather than packed anew through the
/// transport. The server's progress text goes to `progress` (a copied local repository has no
/// server and so no progress text). On failure libgit2 removes what it wrote into `path` (the
/// directory itself only if it made it; not the parents it made).
Result<Repository> clone(const std::string& url, const std::string& path, Checkout checkout,
                         const ProgressSink& progress);

/// Initialises and updates the submodules of a repository with a working tree, and theirs in
/// turn, down to `levels` levels; the first failure ends the work and is returned.
Error updateSubmodules(const Repository& repository, int levels, const ProgressSink& progress);

/// Creates an empty bare repository at `path` (which may exist, empty) and opens it.
Result<Repository> initBare(const std::string& path);

/// A reference resolved through its symbolic links.
struct Reference {
  std::string name;  // the full name, such as refs/heads/main
  ObjectId target;
};

/// Resolves "HEAD" to the direct reference at the end of its symbolic links.
Result<Reference> resolveHead(const Repository& repository);

/// A commit's author or committer.
struct Signature {
  std::string name;
  std::string email;
  int64_t time = 0;       // seconds since 1970-01-01 00:00:00 UTC
  int offsetMinutes = 0;  // the recorded time-zone offset east of UTC
};

/// What the history walk and the log need of a commit.
struct Commit {
  ObjectId id;
  std::vector<ObjectId> parents;
  Signature author;
  std::string message;  // as stored, with its line ends
};

/// Reads the commit `id` from the repository.
Result<Commit> readCommit(const Repository& repository, const ObjectId& id);

}  // namespace zoze::git
