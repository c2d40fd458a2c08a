#include "digest/digest.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <stdexcept>

namespace zoze {

// OpenSSL 3.0 cannot size BLAKE2b's output, so BLAKE2b-256 comes from libsodium; every other
// digest from OpenSSL's EVP interface.
struct Digest::State {
  EVP_MD_CTX* evp = nullptr;
  crypto_generichash_state blake2b;
  bool useSodium = false;
};

namespace {

const EVP_MD* evpFor(DigestKind kind) {
  switch (kind) {
    case DigestKind::MD5: return EVP_md5();
    case DigestKind::SHA1: return EVP_sha1();
    case DigestKind::SHA256: return EVP_sha256();
    case DigestKind::SHA512: return EVP_sha512();
    case DigestKind::SHA3_256: return EVP_sha3_256();
    case DigestKind::SHA3_384: return EVP_sha3_384();
    case DigestKind::SHA3_512: return EVP_sha3_512();
    case DigestKind::BLAKE2s256: return EVP_blake2s256();
    case DigestKind::BLAKE2b256: return nullptr;
  }
  return nullptr;
}

constexpr size_t kBlake2bSize = 32;

}  // namespace

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  if (kind == DigestKind::BLAKE2b256) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    state_->useSodium = true;
    crypto_generichash_init(&state_->blake2b, nullptr, 0, kBlake2bSize);
    return;
  }
  state_->evp = EVP_MD_CTX_new();
  if (state_->evp == nullptr || EVP_DigestInit_ex(state_->evp, evpFor(kind), nullptr) != 1) {
    throw std::runtime_error("digest initialisation failed");
  }
}

Digest::~Digest() {
  if (state_ && state_->evp) EVP_MD_CTX_free(state_->evp);
}

void Digest::update(std::string_view bytes) {
  if (state_->useSodium) {
    crypto_generichash_update(&state_->blake2b, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
  } else {
    EVP_DigestUpdate(state_->evp, bytes.data(), bytes.size());
  }
}

std::string Digest::finish() {
  if (state_->useSodium) {
    std::string out(kBlake2bSize, '\0');
    crypto_generichash_final(&state_->blake2b, reinterpret_cast<unsigned char*>(out.data()),
                             out.size());
    return out;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->evp, out, &size);
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string hexEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 15];
  }
  return out;
}

std::string digestHex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return hexEncode(digest.finish());
}

}  // namespace zoze
