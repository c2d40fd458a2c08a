// MD5, SHA-1 and SHA-2 use OpenSSL's direct functions: they are deprecated in 3.0 but kept, they
// run the same assembly as EVP without its provider look-up, and they link in from the archive
// without the provider machinery behind EVP, whose relocations alone once cost a one-shot command
// more than its whole run. SHA-3 and BLAKE2s go through EVP, resolved from the shared libcrypto
// when one of them is first asked for. BLAKE2b is our own (OpenSSL 3.0 cannot size its output, and
// libsodium's runs at two thirds of b2sum's speed).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "digest/digest.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <variant>

#include "digest/blake2b.h"
#include "sys/dynlib.h"
#include "sys/sonames.h"
#include "sys/sys.h"
#include "tasks/handoff.h"

namespace zoze {
namespace {

constexpr size_t kBlake2bSize = 32;

// The EVP functions the SHA-3 and BLAKE2s digests call. Only types come from the header.
struct EvpApi {
  EVP_MD_CTX* (*ctx_new)();
  void (*ctx_free)(EVP_MD_CTX*);
  int (*init_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*update)(EVP_MD_CTX*, const void*, size_t);
  int (*final_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
  const EVP_MD* (*sha3_256)();
  const EVP_MD* (*sha3_384)();
  const EVP_MD* (*sha3_512)();
  const EVP_MD* (*blake2s256)();
};

Result<EvpApi> bindEvp() {
  EvpApi api{};
  auto crypto = sys::DynamicLibrary::open({sys::kCryptoSoname});
  if (!crypto) return crypto.error();
  for (Error e :
       {crypto->bind(api.ctx_new, "EVP_MD_CTX_new"), crypto->bind(api.ctx_free, "EVP_MD_CTX_free"),
        crypto->bind(api.init_ex, "EVP_DigestInit_ex"),
        crypto->bind(api.update, "EVP_DigestUpdate"),
        crypto->bind(api.final_ex, "EVP_DigestFinal_ex"),
        crypto->bind(api.sha3_256, "EVP_sha3_256"), crypto->bind(api.sha3_384, "EVP_sha3_384"),
        crypto->bind(api.sha3_512, "EVP_sha3_512"),
        crypto->bind(api.blake2s256, "EVP_blake2s256")}) {
    if (e) return e;
  }
  return api;
}

// The loaded functions, or the error that loading them gave; loaded once per process.
const Result<EvpApi>& evpApi() {
  static const Result<EvpApi> loaded = bindEvp();
  return loaded;
}

bool needsEvp(DigestKind kind) {
  switch (kind) {
    case DigestKind::SHA3_256:
    case DigestKind::SHA3_384:
    case DigestKind::SHA3_512:
    case DigestKind::BLAKE2s256:
      return true;
    default:
      return false;
  }
}

const EVP_MD* evpFor(const EvpApi& api, DigestKind kind) {
  switch (kind) {
    case DigestKind::SHA3_256:
      return api.sha3_256();
    case DigestKind::SHA3_384:
      return api.sha3_384();
    case DigestKind::SHA3_512:
      return api.sha3_512();
    case DigestKind::BLAKE2s256:
      return api.blake2s256();
    default:
      return nullptr;
  }
}

// A digest context of the EVP layer; `ctx` stays null when the library could not provide one,
// and then the digest takes bytes and gives nothing.
struct EvpState {
  const EvpApi* api = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

// Makes a context for `kind` to check that the library sets the digest up.
Error evpSetUp(const EvpApi& api, DigestKind kind) {
  EVP_MD_CTX* ctx = api.ctx_new();
  bool ok = ctx != nullptr && api.init_ex(ctx, evpFor(api, kind), nullptr) == 1;
  if (ctx != nullptr) api.ctx_free(ctx);
  return ok ? Error() : Error("digest initialisation failed");
}

}  // namespace

Error digestAvailable(DigestKind kind) {
  if (!needsEvp(kind)) return Error();
  const Result<EvpApi>& api = evpApi();
  if (!api) return api.error();
  // One answer per kind, found once.
  static const Error setUp[] = {
      evpSetUp(*api, DigestKind::SHA3_256), evpSetUp(*api, DigestKind::SHA3_384),
      evpSetUp(*api, DigestKind::SHA3_512), evpSetUp(*api, DigestKind::BLAKE2s256)};
  switch (kind) {
    case DigestKind::SHA3_256:
      return setUp[0];
    case DigestKind::SHA3_384:
      return setUp[1];
    case DigestKind::SHA3_512:
      return setUp[2];
    default:
      return setUp[3];
  }
}

struct Digest::State {
  DigestKind kind;
  std::variant<MD5_CTX, SHA_CTX, SHA256_CTX, SHA512_CTX, Blake2b, EvpState> ctx;
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->kind = kind;
  auto& ctx = state_->ctx;
  switch (kind) {
    case DigestKind::MD5:
      MD5_Init(&ctx.emplace<MD5_CTX>());
      break;
    case DigestKind::SHA1:
      SHA1_Init(&ctx.emplace<SHA_CTX>());
      break;
    case DigestKind::SHA256:
      SHA256_Init(&ctx.emplace<SHA256_CTX>());
      break;
    case DigestKind::SHA512:
      SHA512_Init(&ctx.emplace<SHA512_CTX>());
      break;
    case DigestKind::BLAKE2b256:
      blake2bInit(ctx.emplace<Blake2b>(), kBlake2bSize);
      break;
    default: {
      EvpState& evp = ctx.emplace<EvpState>();
      const Result<EvpApi>& api = evpApi();
      if (!api) break;
      evp.api = &*api;
      evp.ctx = evp.api->ctx_new();
      if (evp.ctx != nullptr && evp.api->init_ex(evp.ctx, evpFor(*evp.api, kind), nullptr) != 1) {
        evp.api->ctx_free(evp.ctx);
        evp.ctx = nullptr;
      }
    }
  }
}

Digest::~Digest() {
  if (state_) {
    if (auto* evp = std::get_if<EvpState>(&state_->ctx); evp && evp->ctx) {
      evp->api->ctx_free(evp->ctx);
    }
  }
}

void Digest::update(std::string_view bytes) {
  const void* data = bytes.data();
  const size_t size = bytes.size();
  auto& ctx = state_->ctx;
  switch (state_->kind) {
    case DigestKind::MD5:
      MD5_Update(&std::get<MD5_CTX>(ctx), data, size);
      break;
    case DigestKind::SHA1:
      SHA1_Update(&std::get<SHA_CTX>(ctx), data, size);
      break;
    case DigestKind::SHA256:
      SHA256_Update(&std::get<SHA256_CTX>(ctx), data, size);
      break;
    case DigestKind::SHA512:
      SHA512_Update(&std::get<SHA512_CTX>(ctx), data, size);
      break;
    case DigestKind::BLAKE2b256:
      blake2bUpdate(std::get<Blake2b>(ctx), bytes);
      break;
    default: {
      auto& evp = std::get<EvpState>(ctx);
      if (evp.ctx != nullptr) evp.api->update(evp.ctx, data, size);
    }
  }
}

std::string Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  auto& ctx = state_->ctx;
  switch (state_->kind) {
    case DigestKind::MD5:
      MD5_Final(out, &std::get<MD5_CTX>(ctx));
      size = MD5_DIGEST_LENGTH;
      break;
    case DigestKind::SHA1:
      SHA1_Final(out, &std::get<SHA_CTX>(ctx));
      size = SHA_DIGEST_LENGTH;
      break;
    case DigestKind::SHA256:
      SHA256_Final(out, &std::get<SHA256_CTX>(ctx));
      size = SHA256_DIGEST_LENGTH;
      break;
    case DigestKind::SHA512:
      SHA512_Final(out, &std::get<SHA512_CTX>(ctx));
      size = SHA512_DIGEST_LENGTH;
      break;
    case DigestKind::BLAKE2b256:
      blake2bFinal(std::get<Blake2b>(ctx), out);
      size = kBlake2bSize;
      break;
    default: {
      auto& evp = std::get<EvpState>(ctx);
      if (evp.ctx == nullptr || evp.api->final_ex(evp.ctx, out, &size) != 1) size = 0;
    }
  }
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string digestHex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return hexEncode(digest.finish());
}

// The buffers between the producing thread and the hashing one. Slot k % kSlots holds the k-th
// handed-over piece; a piece of size 0 ends the stream. `filled` counts the pieces handed over,
// `hashed` those the helper is done with: the producer fills a slot only while fewer than kSlots
// pieces are in flight, and each side waits on the other's counter, so no lock is needed.
BackgroundDigest::BackgroundDigest(DigestKind kind)
    : digest_(std::make_unique<Digest>(kind)),
      handoff_(std::make_unique<tasks::Handoff>([this](std::string_view bytes) {
        digest_->update(bytes);
        return Error();
      })) {}

BackgroundDigest::~BackgroundDigest() = default;

void BackgroundDigest::update(std::string_view bytes) { handoff_->put(bytes); }

std::string BackgroundDigest::finish() {
  ignore(handoff_->finish());
  return digest_->finish();
}

namespace {

// The input block of each digest, which HMAC pads its key to.
size_t blockSize(DigestKind kind) {
  switch (kind) {
    case DigestKind::SHA512:
    case DigestKind::BLAKE2b256:
      return 128;
    case DigestKind::SHA3_256:
      return 136;
    case DigestKind::SHA3_384:
      return 104;
    case DigestKind::SHA3_512:
      return 72;
    default:
      return 64;
  }
}

}  // namespace

std::string hmac(DigestKind kind, std::string_view key, std::string_view message) {
  const size_t block = blockSize(kind);
  std::string padded(key);
  if (padded.size() > block) {
    Digest keyDigest(kind);
    keyDigest.update(key);
    padded = keyDigest.finish();
  }
  padded.resize(block, '\0');
  std::string inner = padded, outer = padded;
  for (size_t i = 0; i < block; ++i) {
    inner[i] = static_cast<char>(inner[i] ^ 0x36);
    outer[i] = static_cast<char>(outer[i] ^ 0x5c);
  }
  Digest first(kind);
  first.update(inner);
  first.update(message);
  Digest second(kind);
  second.update(outer);
  second.update(first.finish());
  return second.finish();
}

Result<StreamDigest> digestStream(DigestKind kind, sys::File& file) {
  if (Error err = digestAvailable(kind)) return err;
  // Large reads keep the system-call count low; the buffer is the only memory the file costs.
  constexpr size_t kChunkSize = 128 << 10;
  Digest digest(kind);
  std::unique_ptr<char[]> buffer(new char[kChunkSize]);
  StreamDigest result;
  for (;;) {
    auto n = file.read(buffer.get(), kChunkSize);
    if (!n) return n.error();
    if (*n == 0) break;
    result.size += *n;
    digest.update(std::string_view(buffer.get(), *n));
  }
  result.hex = hexEncode(digest.finish());
  return result;
}

Result<std::string> digestFile(DigestKind kind, const std::string& path) {
  if (Error err = digestAvailable(kind)) return err;
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) return file.error();
  auto digest = digestStream(kind, *file);
  if (!digest) return digest.error();
  return std::move(digest->hex);
}

}  // namespace zoze
