#include "git/repository.h"

#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "sys/beneath.h"
#include "sys/dynlib.h"
#include "sys/sonames.h"

namespace zoze::git {
namespace {

// The libgit2 functions in use, resolved from the shared library; the header serves only for
// the types, so the program is not linked against libgit2.
struct Api {
  decltype(&::git_libgit2_init) libgit2_init;
  decltype(&::git_libgit2_opts) libgit2_opts;
  decltype(&::git_error_last) error_last;
  decltype(&::git_clone_options_init) clone_options_init;
  decltype(&::git_clone) clone;
  decltype(&::git_repository_init) repository_init;
  decltype(&::git_repository_free) repository_free;
  decltype(&::git_reference_lookup) reference_lookup;
  decltype(&::git_reference_resolve) reference_resolve;
  decltype(&::git_reference_name) reference_name;
  decltype(&::git_reference_target) reference_target;
  decltype(&::git_reference_free) reference_free;
  decltype(&::git_commit_lookup) commit_lookup;
  decltype(&::git_commit_free) commit_free;
  decltype(&::git_commit_parentcount) commit_parentcount;
  decltype(&::git_commit_parent_id) commit_parent_id;
  decltype(&::git_commit_author) commit_author;
  decltype(&::git_commit_message_raw) commit_message_raw;
  decltype(&::git_submodule_foreach) submodule_foreach;
  decltype(&::git_submodule_lookup) submodule_lookup;
  decltype(&::git_submodule_update_options_init) submodule_update_options_init;
  decltype(&::git_submodule_update) submodule_update;
  decltype(&::git_submodule_open) submodule_open;
  decltype(&::git_submodule_free) submodule_free;
  decltype(&::git_submodule_path) submodule_path;
  decltype(&::git_repository_workdir) repository_workdir;
};

Result<Api> loadApi() {
  auto library = sys::DynamicLibrary::open({sys::kGit2Soname});
  if (!library) return library.error();
  Api api{};
  Error error;
  auto bind = [&](auto*& fn, const char* name) {
    if (!error) error = library->bind(fn, name);
  };
  bind(api.libgit2_init, "git_libgit2_init");
  bind(api.libgit2_opts, "git_libgit2_opts");
  bind(api.error_last, "git_error_last");
  bind(api.clone_options_init, "git_clone_options_init");
  bind(api.clone, "git_clone");
  bind(api.repository_init, "git_repository_init");
  bind(api.repository_free, "git_repository_free");
  bind(api.reference_lookup, "git_reference_lookup");
  bind(api.reference_resolve, "git_reference_resolve");
  bind(api.reference_name, "git_reference_name");
  bind(api.reference_target, "git_reference_target");
  bind(api.reference_free, "git_reference_free");
  bind(api.commit_lookup, "git_commit_lookup");
  bind(api.commit_free, "git_commit_free");
  bind(api.commit_parentcount, "git_commit_parentcount");
  bind(api.commit_parent_id, "git_commit_parent_id");
  bind(api.commit_author, "git_commit_author");
  bind(api.commit_message_raw, "git_commit_message_raw");
  bind(api.submodule_foreach, "git_submodule_foreach");
  bind(api.submodule_lookup, "git_submodule_lookup");
  bind(api.submodule_update_options_init, "git_submodule_update_options_init");
  bind(api.submodule_update, "git_submodule_update");
  bind(api.submodule_open, "git_submodule_open");
  bind(api.submodule_free, "git_submodule_free");
  bind(api.submodule_path, "git_submodule_path");
  bind(api.repository_workdir, "git_repository_workdir");
  if (error) return error;
  if (api.libgit2_init() < 0) return Error("libgit2 could not be initialised");
  // Each object is read once here (a log reads every commit once, a checkout every tree), so
  // libgit2's object cache would only keep the whole history in memory: without it a log of
  // 20,000 commits peaks at about half the memory and runs faster.
  api.libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  return api;
}

// The library, loaded once on first use.
const Result<Api>& api() {
  // The static is initialised once even when several threads arrive together. A failed load is
  // kept as well, so later calls return the same error without another attempt.
  static const Result<Api> loaded = loadApi();
  return loaded;
}

// libgit2's text for the last failure of the calling thread.
Error lastError(int code) {
  const git_error* error = api()->error_last();
  if (error != nullptr && error->message != nullptr) return Error(error->message);
  return Error("libgit2 error " + std::to_string(code));
}

// Copies the bytes out, so the result stays valid after the libgit2 object that owns `oid` is
// freed.
ObjectId toObjectId(const git_oid* oid) {
  ObjectId id;
  std::memcpy(id.bytes.data(), oid->id, id.bytes.size());
  return id;
}

git_oid toOid(const ObjectId& id) {
  git_oid oid;
  std::memcpy(oid.id, id.bytes.data(), id.bytes.size());
  return oid;
}

// libgit2 calls this with a piece of text that is not null-terminated, so the length has to be
// used. An empty sink is allowed and drops the text. Returning 0 lets the transfer go on; a
// negative value would abort it.
int forwardProgress(const char* text, int length, void* payload) {
  const auto* sink = static_cast<const ProgressSink*>(payload);
  if (*sink && length > 0) (*sink)(std::string_view(text, static_cast<size_t>(length)));
  return 0;
}

// Call it after the options struct was initialised, since the initialiser would overwrite these
// fields.
void setFetchOptions(git_fetch_options& fetch, const ProgressSink& progress) {
  fetch.callbacks.sideband_progress = forwardProgress;
  // Only the address is stored, so `progress` must live until the clone or update call returns.
  // The const_cast merely fits the void* payload; forwardProgress casts it back to a const sink.
  fetch.callbacks.payload = const_cast<ProgressSink*>(&progress);
  fetch.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;
  fetch.proxy_opts.type = GIT_PROXY_AUTO;
}

// The names of a repository's submodules, gathered before any of them is touched.
int collectName(git_submodule*, const char* name, void* payload) {
  static_cast<std::vector<std::string>*>(payload)->emplace_back(name);
  return 0;
}

// A submodule is written only into a plain directory beneath the work tree: its path may not
// name .git (in any case) or "..", nor run through a symbolic link, which a hostile tree can
// check out beside a directory of the same name (a link "a" to .git and a submodule at a/hooks
// would put the submodule's files, hooks among them, into the repository's own .git). The
// directory is made here, refusing every link on the way, so the update finds it in place.
Error prepareSubmoduleDirectory(const std::string& workdir, const std::string& path) {
  auto refused = [&](const std::string& why) {
    return Error("submodule path '" + path + "' " + why + "; refusing to update it");
  };
  if (path.empty() || path.front() == '/') return refused("is not inside the work tree");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string part = asciiLower(path.substr(start, end - start));
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part == ".git" || part == "git~1") return refused("runs into .git");
    if (part.empty() || part == "..") return refused("is not inside the work tree");
    start = end + 1;
  }
  auto root = sys::Beneath::open(workdir);
  if (!root) return root.error();
  if (Error error = root->makePlainDirectories(path, 0755)) {
    if (error.code() == ELOOP || error.code() == EXDEV) return refused("runs through a symbolic link");
    if (error.code() == ENOTDIR) return refused("is not a directory");
    return error;
  }
  return {};
}

}  // namespace

std::string ObjectId::hex() const {
  return hexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Frees the repository held so far before taking over the other one, and empties the source so
// that its destructor does not free the handle a second time. The self-assignment check keeps the
// object from freeing the handle it is about to keep.
Repository& Repository::operator=(Repository&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) api()->repository_free(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Repository::~Repository() {
  // A moved-from or default-made object holds null and frees nothing. A handle obtained through
  // this code implies that the library is loaded, so api() can be used without a check.
  if (handle_ != nullptr) api()->repository_free(handle_);
}

Result<Repository> clone(const std::string& url, const std::string& path, Checkout checkout,
                         const ProgressSink& progress) {
  if (!api()) return api().error();
  const Api& git = *api();
  git_clone_options options;
  git.clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.bare = checkout == Checkout::Bare ? 1 : 0;
  // The transport of file:// builds a new pack, recomputing every delta on one thread: many
  // times slower than copying the objects.
  options.local = GIT_CLONE_LOCAL;
  setFetchOptions(options.fetch_opts, progress);
  git_repository* handle = nullptr;
  int rc = git.clone(&handle, url.c_str(), path.c_str(), &options);
  if (rc < 0) return lastError(rc);
  return Repository(handle);
}

Error updateSubmodules(const Repository& repository, int levels, const ProgressSink& progress) {
  if (levels <= 0) return {};
  if (!api()) return api().error();
  const Api& git = *api();
  std::vector<std::string> names;
  int rc = git.submodule_foreach(repository.handle(), collectName, &names);
  if (rc < 0) return lastError(rc);
  const char* workdir = git.repository_workdir(repository.handle());
  if (workdir == nullptr && !names.empty()) return Error("submodules need a work tree");
  for (const std::string& name : names) {
    git_submodule* submodule = nullptr;
    rc = git.submodule_lookup(&submodule, repository.handle(), name.c_str());
    if (rc < 0) return lastError(rc);
    if (Error error = prepareSubmoduleDirectory(workdir, git.submodule_path(submodule))) {
      git.submodule_free(submodule);
      return error;
    }
    git_submodule_update_options options;
    git.submodule_update_options_init(&options, GIT_SUBMODULE_UPDATE_OPTIONS_VERSION);
    setFetchOptions(options.fetch_opts, progress);
    rc = git.submodule_update(submodule, 1, &options);
    git_repository* handle = nullptr;
    if (rc >= 0) rc = git.submodule_open(&handle, submodule);
    Error error = rc < 0 ? lastError(rc) : Error();
    git.submodule_free(submodule);
    if (error) return error;
    Repository inner(handle);
    if (Error nested = updateSubmodules(inner, levels - 1, progress)) return nested;
  }
  return {};
}

Result<Repository> initBare(const std::string& path) {
  if (!api()) return api().error();
  git_repository* handle = nullptr;
  // The last argument, 1, asks for a bare repository.
  int rc = api()->repository_init(&handle, path.c_str(), 1);
  if (rc < 0) return lastError(rc);
  return Repository(handle);
}

Result<Reference> resolveHead(const Repository& repository) {
  if (!api()) return api().error();
  const Api& git = *api();
  git_reference* head = nullptr;
  int rc = git.reference_lookup(&head, repository.handle(), "HEAD");
  if (rc < 0) return lastError(rc);
  git_reference* resolved = nullptr;
  // Resolving yields a separate reference object, so `head` can be freed whether or not it
  // succeeded. In an empty repository HEAD names a branch that does not exist yet, and this step
  // fails.
  rc = git.reference_resolve(&resolved, head);
  git.reference_free(head);
  if (rc < 0) return lastError(rc);
  Reference reference;
  // The name and the target belong to `resolved`, so both are copied before it is freed.
  reference.name = git.reference_name(resolved);
  reference.target = toObjectId(git.reference_target(resolved));
  git.reference_free(resolved);
  return reference;
}

// Copies what is needed out of the libgit2 commit and frees it, so the result does not depend on
// the repository staying open. An id that is missing or names another kind of object gives
// libgit2's error.
Result<Commit> readCommit(const Repository& repository, const ObjectId& id) {
  if (!api()) return api().error();
  const Api& git = *api();
  git_oid oid = toOid(id);
  git_commit* handle = nullptr;
  int rc = git.commit_lookup(&handle, repository.handle(), &oid);
  if (rc < 0) return lastError(rc);
  Commit commit;
  commit.id = id;
  unsigned count = git.commit_parentcount(handle);
  commit.parents.reserve(count);
  // Keeps the recorded order of parents, so the first parent of a merge stays first. A root commit
  // has a count of 0 and leaves the list empty.
  for (unsigned i = 0; i < count; ++i) commit.parents.push_back(toObjectId(git.commit_parent_id(handle, i)));
  // The signature and the message are owned by the commit and become invalid with commit_free
  // below.
  const git_signature* author = git.commit_author(handle);
  commit.author.name = author->name ? author->name : "";
  commit.author.email = author->email ? author->email : "";
  commit.author.time = author->when.time;
  commit.author.offsetMinutes = author->when.offset;
  const char* message = git.commit_message_raw(handle);
  commit.message = message ? message : "";
  git.commit_free(handle);
  return commit;
}

}  // namespace zoze::git
