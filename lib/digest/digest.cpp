// OpenSSL's direct MD5/SHA-1/SHA-2 functions are deprecated in 3.0 but kept, and they run the same
// assembly as EVP without its provider look-up, which costs more than a short input's whole
// digest (about a millisecond at start-up). SHA-3 and BLAKE2s go through EVP, BLAKE2b through
// libsodium (OpenSSL 3.0 cannot size its output).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "digest/digest.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <stdexcept>
#include <variant>

namespace zoze {
namespace {

constexpr size_t kBlake2bSize = 32;

const EVP_MD* evpFor(DigestKind kind) {
  switch (kind) {
    case DigestKind::SHA3_256: return EVP_sha3_256();
    case DigestKind::SHA3_384: return EVP_sha3_384();
    case DigestKind::SHA3_512: return EVP_sha3_512();
    case DigestKind::BLAKE2s256: return EVP_blake2s256();
    default: return nullptr;
  }
}

struct EvpState {
  EVP_MD_CTX* ctx = nullptr;
};

}  // namespace

struct Digest::State {
  DigestKind kind;
  std::variant<MD5_CTX, SHA_CTX, SHA256_CTX, SHA512_CTX, crypto_generichash_state, EvpState> ctx;
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->kind = kind;
  auto& ctx = state_->ctx;
  switch (kind) {
    case DigestKind::MD5: MD5_Init(&ctx.emplace<MD5_CTX>()); break;
    case DigestKind::SHA1: SHA1_Init(&ctx.emplace<SHA_CTX>()); break;
    case DigestKind::SHA256: SHA256_Init(&ctx.emplace<SHA256_CTX>()); break;
    case DigestKind::SHA512: SHA512_Init(&ctx.emplace<SHA512_CTX>()); break;
    case DigestKind::BLAKE2b256:
      if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
      crypto_generichash_init(&ctx.emplace<crypto_generichash_state>(), nullptr, 0, kBlake2bSize);
      break;
    default: {
      EvpState& evp = ctx.emplace<EvpState>();
      evp.ctx = EVP_MD_CTX_new();
      if (evp.ctx == nullptr || EVP_DigestInit_ex(evp.ctx, evpFor(kind), nullptr) != 1) {
        throw std::runtime_error("digest initialisation failed");
      }
    }
  }
}

Digest::~Digest() {
  if (state_) {
    if (auto* evp = std::get_if<EvpState>(&state_->ctx)) EVP_MD_CTX_free(evp->ctx);
  }
}

void Digest::update(std::string_view bytes) {
  const void* data = bytes.data();
  const size_t size = bytes.size();
  auto& ctx = state_->ctx;
  switch (state_->kind) {
    case DigestKind::MD5: MD5_Update(&std::get<MD5_CTX>(ctx), data, size); break;
    case DigestKind::SHA1: SHA1_Update(&std::get<SHA_CTX>(ctx), data, size); break;
    case DigestKind::SHA256: SHA256_Update(&std::get<SHA256_CTX>(ctx), data, size); break;
    case DigestKind::SHA512: SHA512_Update(&std::get<SHA512_CTX>(ctx), data, size); break;
    case DigestKind::BLAKE2b256:
      crypto_generichash_update(&std::get<crypto_generichash_state>(ctx),
                                static_cast<const unsigned char*>(data), size);
      break;
    default: EVP_DigestUpdate(std::get<EvpState>(ctx).ctx, data, size);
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
      crypto_generichash_final(&std::get<crypto_generichash_state>(ctx), out, kBlake2bSize);
      size = kBlake2bSize;
      break;
    default: EVP_DigestFinal_ex(std::get<EvpState>(ctx).ctx, out, &size);
  }
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string digestHex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return hexEncode(digest.finish());
}

}  // namespace zoze
