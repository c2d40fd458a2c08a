#include "gitrepo/repository.h"

#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "gitrepo/packscan.h"
#include "sys/beneath.h"
#include "sys/dynlib.h"
#include "sys/sonames.h"
#include "sys/sys.h"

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
  decltype(&::git_repository_odb) repository_odb;
  decltype(&::git_odb_add_backend) odb_add_backend;
  decltype(&::git_odb_free) odb_free;
  decltype(&::git_odb_backend_data_alloc) odb_backend_data_alloc;
  decltype(&::git_error_set_str) error_set_str;
  decltype(&::git_credential_username_new) credential_username_new;
  decltype(&::git_credential_ssh_key_from_agent) credential_ssh_key_from_agent;
  decltype(&::git_credential_ssh_key_new) credential_ssh_key_new;
  decltype(&::git_buf_dispose) buf_dispose;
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
  bind(api.repository_odb, "git_repository_odb");
  bind(api.odb_add_backend, "git_odb_add_backend");
  bind(api.odb_free, "git_odb_free");
  bind(api.odb_backend_data_alloc, "git_odb_backend_data_alloc");
  bind(api.error_set_str, "git_error_set_str");
  bind(api.credential_username_new, "git_credential_username_new");
  bind(api.credential_ssh_key_from_agent, "git_credential_ssh_key_from_agent");
  bind(api.credential_ssh_key_new, "git_credential_ssh_key_new");
  bind(api.buf_dispose, "git_buf_dispose");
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
  static const Result<Api> loaded = loadApi();
  return loaded;
}

// libgit2's text for the last failure of the calling thread.
Error lastError(int code) {
  const git_error* error = api()->error_last();
  if (error != nullptr && error->message != nullptr) return Error(error->message);
  return Error("libgit2 error " + std::to_string(code));
}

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

// What the callbacks of one fetch share: the progress sink and the ssh identities offered so far.
struct RemoteContext {
  const ProgressSink* progress;
  int identitiesOffered = 0;
};

int forwardProgress(const char* text, int length, void* payload) {
  const ProgressSink& sink = *static_cast<RemoteContext*>(payload)->progress;
  if (sink && length > 0) sink(std::string_view(text, static_cast<size_t>(length)));
  return 0;
}

// The directory libgit2 takes for the user's home (HOME), where it reads .ssh/known_hosts; the
// default key files are looked for beside that.
std::string sshDirectory() {
  git_buf buf{};
  std::string home;
  if (api()->libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, &buf) == 0 &&
      buf.ptr != nullptr) {
    home = std::string(buf.ptr, buf.size);
    home = home.substr(0, home.find(':'));
  }
  api()->buf_dispose(&buf);
  return home.empty() ? std::string() : home + "/.ssh";
}

constexpr const char* kKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

bool isFile(const std::string& path) {
  auto info = sys::statPath(path);
  return info && info->isRegular();
}

// True when the private key file is encrypted: an OpenSSH key whose cipher is not "none" (the
// base64 of "openssh-key-v1\0" and the cipher name "none" is fixed), or a PEM key marked
// ENCRYPTED. Such a key can only be offered through the agent, which holds it decrypted.
bool needsPassphrase(const std::string& path) {
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) return false;
  std::string head(4096, '\0');
  auto got = file->readFull(head.data(), head.size());
  if (!got) return false;
  head.resize(*got);
  constexpr std::string_view kOpenSsh = "-----BEGIN OPENSSH PRIVATE KEY-----";
  if (head.starts_with(kOpenSsh)) {
    size_t body = head.find_first_not_of("\r\n", kOpenSsh.size());
    return body == std::string::npos ||
           head.compare(body, 31, "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU") != 0;
  }
  return head.find("ENCRYPTED") != std::string::npos;
}

// ssh authentication: first the identities of a running ssh agent (SSH_AUTH_SOCK, as ssh finds
// it), then each default key file that exists, one per call (libgit2 asks again when the server
// turns one down). Key files that need a passphrase are left to the agent (nothing here asks for
// one), and the final error says so. Other transports'
// requests (HTTP passwords) get no credentials, as before.
int offerCredentials(git_credential** out, const char*, const char* userFromUrl, unsigned allowed,
                     void* payload) {
  const Api& git = *api();
  auto& context = *static_cast<RemoteContext*>(payload);
  std::string user;
  if (userFromUrl != nullptr && *userFromUrl != '\0') {
    user = userFromUrl;
  } else if (auto account = sys::lookupUserId(sys::realUserId())) {
    user = account->username;
  }
  if (allowed & GIT_CREDENTIAL_USERNAME) return git.credential_username_new(out, user.c_str());
  if (!(allowed & GIT_CREDENTIAL_SSH_KEY)) return GIT_PASSTHROUGH;
  std::vector<std::string> keys, locked;
  std::string directory = sshDirectory();
  for (const char* name : kKeyFiles) {
    std::string key = directory + "/" + name;
    if (directory.empty() || !isFile(key)) continue;
    (needsPassphrase(key) ? locked : keys).push_back(key);
  }
  const char* agent = std::getenv("SSH_AUTH_SOCK");
  bool hasAgent = agent != nullptr && *agent != '\0';
  int next = context.identitiesOffered++;
  if (hasAgent) {
    if (next == 0) return git.credential_ssh_key_from_agent(out, user.c_str());
    --next;
  }
  if (next < static_cast<int>(keys.size())) {
    const std::string& key = keys[static_cast<size_t>(next)];
    std::string pub = key + ".pub";
    return git.credential_ssh_key_new(out, user.c_str(), isFile(pub) ? pub.c_str() : nullptr,
                                      key.c_str(), "");
  }
  std::string tried = hasAgent ? "the ssh agent's identities" : "";
  for (const std::string& key : keys) tried += (tried.empty() ? "" : ", ") + key;
  std::string message =
      tried.empty()
          ? "ssh authentication for " + user + " needs a key: no ssh agent runs and " +
                (locked.empty() ? "none of id_ed25519, id_ecdsa, id_rsa is in " + directory
                                : std::string("no key file without a passphrase is there"))
          : "the server accepted none of " + tried + " for " + user;
  if (!locked.empty()) {
    std::string names;
    for (const std::string& key : locked) names += (names.empty() ? "" : ", ") + key;
    message += " (" + names + " need" + (locked.size() == 1 ? "s" : "") +
               " a passphrase: add it to the ssh agent)";
  }
  git.error_set_str(GIT_ERROR_SSH, message.c_str());
  return GIT_EAUTH;
}

// An ssh server's host key must be the one ~/.ssh/known_hosts holds for it (libgit2 checks it
// there); an unknown or changed key is refused, never accepted. Certificates of TLS keep
// libgit2's own verdict.
int checkHostKey(git_cert* cert, int valid, const char* host, void*) {
  if (cert->cert_type != GIT_CERT_HOSTKEY_LIBSSH2) return GIT_PASSTHROUGH;
  if (valid) return 0;
  std::string message = std::string("the ssh host key of ") + (host ? host : "the server") +
                        " is unknown or has changed: it is not the one in " + sshDirectory() +
                        "/known_hosts; refusing to connect";
  api()->error_set_str(GIT_ERROR_SSH, message.c_str());
  return GIT_ECERTIFICATE;
}

void setFetchOptions(git_fetch_options& fetch, RemoteContext& context) {
  fetch.callbacks.sideband_progress = forwardProgress;
  fetch.callbacks.credentials = offerCredentials;
  fetch.callbacks.certificate_check = checkHostKey;
  fetch.callbacks.payload = &context;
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
    if (error.code() == ELOOP || error.code() == EXDEV)
      return refused("runs through a symbolic link");
    if (error.code() == ENOTDIR) return refused("is not a directory");
    return error;
  }
  return {};
}

// An object store for a clone that keeps only the history: the pack a fetch receives is
// scanned as it arrives (lib/gitrepo/packscan.h) instead of indexed, and only its commits and tags
// are kept, in memory. It is added before libgit2's own stores, so it is the one that takes the
// pack; reading anything else from the repository finds nothing.
struct HistoryBackend {
  git_odb_backend parent;
  HistoryObjects objects;
};

struct HistoryWritepack {
  git_odb_writepack parent;
  HistoryBackend* backend;
  PackScanner scanner;
};

int failWith(const Error& error) {
  api()->error_set_str(GIT_ERROR_ODB, error.message().c_str());
  return -1;
}

const PackedObject* findObject(git_odb_backend* backend, const git_oid* oid) {
  auto& objects = reinterpret_cast<HistoryBackend*>(backend)->objects;
  auto found = objects.find(toObjectId(oid));
  return found == objects.end() ? nullptr : &found->second;
}

int historyRead(void** data, size_t* size, git_object_t* type, git_odb_backend* backend,
                const git_oid* oid) {
  const PackedObject* object = findObject(backend, oid);
  if (object == nullptr) return GIT_ENOTFOUND;
  void* copy = api()->odb_backend_data_alloc(backend, object->data.size());
  if (copy == nullptr) return -1;
  std::memcpy(copy, object->data.data(), object->data.size());
  *data = copy;
  *size = object->data.size();
  *type = static_cast<git_object_t>(object->type);
  return 0;
}

int historyReadHeader(size_t* size, git_object_t* type, git_odb_backend* backend,
                      const git_oid* oid) {
  const PackedObject* object = findObject(backend, oid);
  if (object == nullptr) return GIT_ENOTFOUND;
  *size = object->data.size();
  *type = static_cast<git_object_t>(object->type);
  return 0;
}

int historyExists(git_odb_backend* backend, const git_oid* oid) {
  return findObject(backend, oid) != nullptr ? 1 : 0;
}

int historyAppend(git_odb_writepack* writepack, const void* data, size_t size,
                  git_indexer_progress* stats) {
  auto* pack = reinterpret_cast<HistoryWritepack*>(writepack);
  if (Error error = pack->scanner.append(std::string_view(static_cast<const char*>(data), size))) {
    return failWith(error);
  }
  stats->total_objects = pack->scanner.objectCount();
  stats->received_objects = stats->indexed_objects = pack->scanner.objectsRead();
  return 0;
}

int historyCommit(git_odb_writepack* writepack, git_indexer_progress* stats) {
  auto* pack = reinterpret_cast<HistoryWritepack*>(writepack);
  auto objects = pack->scanner.finish();
  if (!objects) return failWith(objects.error());
  stats->total_objects = stats->received_objects = stats->indexed_objects =
      pack->scanner.objectCount();
  objects->merge(pack->backend->objects);
  pack->backend->objects = std::move(*objects);
  return 0;
}

void historyWritepackFree(git_odb_writepack* writepack) {
  delete reinterpret_cast<HistoryWritepack*>(writepack);
}

int historyWritepack(git_odb_writepack** out, git_odb_backend* backend, git_odb*,
                     git_indexer_progress_cb, void*) {
  auto* pack = new HistoryWritepack{};
  pack->parent.backend = backend;
  pack->parent.append = historyAppend;
  pack->parent.commit = historyCommit;
  pack->parent.free = historyWritepackFree;
  pack->backend = reinterpret_cast<HistoryBackend*>(backend);
  *out = &pack->parent;
  return 0;
}

void historyFree(git_odb_backend* backend) { delete reinterpret_cast<HistoryBackend*>(backend); }

// Makes the clone's repository with the history store in front of libgit2's own.
int createHistoryRepository(git_repository** out, const char* path, int bare, void*) {
  const Api& git = *api();
  int rc = git.repository_init(out, path, bare);
  if (rc < 0) return rc;
  git_odb* odb = nullptr;
  rc = git.repository_odb(&odb, *out);
  if (rc < 0) return rc;
  auto* backend = new HistoryBackend{};
  backend->parent.version = GIT_ODB_BACKEND_VERSION;
  backend->parent.read = historyRead;
  backend->parent.read_header = historyReadHeader;
  backend->parent.exists = historyExists;
  backend->parent.writepack = historyWritepack;
  backend->parent.free = historyFree;
  rc = git.odb_add_backend(odb, &backend->parent, 1000);
  if (rc < 0) delete backend;
  git.odb_free(odb);
  return rc;
}

}  // namespace

std::string ObjectId::hex() const {
  return hexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Repository& Repository::operator=(Repository&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) api()->repository_free(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Repository::~Repository() {
  if (handle_ != nullptr) api()->repository_free(handle_);
}

Result<Repository> clone(const std::string& url, const std::string& path, Checkout checkout,
                         const ProgressSink& progress) {
  if (!api()) return api().error();
  const Api& git = *api();
  git_clone_options options;
  git.clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.bare = checkout == Checkout::WorkingTree ? 0 : 1;
  if (checkout == Checkout::History) {
    options.repository_cb = createHistoryRepository;
    // References are made to point at trees and blobs that this store does not keep.
    git.libgit2_opts(GIT_OPT_ENABLE_STRICT_OBJECT_CREATION, 0);
  }
  // The transport of file:// builds a new pack, recomputing every delta on one thread: many
  // times slower than copying the objects.
  options.local = GIT_CLONE_LOCAL;
  RemoteContext context{&progress};
  setFetchOptions(options.fetch_opts, context);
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
    RemoteContext context{&progress};
    setFetchOptions(options.fetch_opts, context);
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
  rc = git.reference_resolve(&resolved, head);
  git.reference_free(head);
  if (rc < 0) return lastError(rc);
  Reference reference;
  reference.name = git.reference_name(resolved);
  reference.target = toObjectId(git.reference_target(resolved));
  git.reference_free(resolved);
  return reference;
}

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
  for (unsigned i = 0; i < count; ++i)
    commit.parents.push_back(toObjectId(git.commit_parent_id(handle, i)));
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
