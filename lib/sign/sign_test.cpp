/*
 * Checks signature verification with freshly generated key pairs, changing one input at a time
 * from a case that passes, and checks the hexadecimal key parser on accepted and refused text.
 */
#include "sign/sign.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace zoze::sign {
namespace {

TEST(verifyDetached, HoldsOnlyForTheSignedBytesUnderTheSigningKey) {
  // Key generation below needs an initialised library; a result of 1 means it already was.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  crypto_sign_keypair(otherPk, otherSk);
  std::string message = "the new executable";
  std::string signature(kSignatureSize, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  std::string key(reinterpret_cast<char*>(pk), sizeof pk);
  std::string other(reinterpret_cast<char*>(otherPk), sizeof otherPk);

  EXPECT_TRUE(verifyDetached(message, signature, key));
  EXPECT_FALSE(verifyDetached(message, signature, other));
  EXPECT_FALSE(verifyDetached(message + "x", signature, key));
  std::string flipped = signature;
  // One changed bit keeps the size at 64, so the refusal comes from the cryptographic check.
  flipped[10] ^= 1;
  EXPECT_FALSE(verifyDetached(message, flipped, key));
  EXPECT_FALSE(verifyDetached(message, signature.substr(0, 63), key));
  // 65 bytes: a trailing newline is refused, not trimmed.
  EXPECT_FALSE(verifyDetached(message, signature + "\n", key));
  EXPECT_FALSE(verifyDetached(message, signature, key.substr(1)));
}

TEST(publicKeyFromHex, AcceptsSixtyFourHexDigitsOfANonZeroKey) {
  std::string hex(64, 'a');
  auto key = publicKeyFromHex(hex);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, std::string(32, '\xaa'));
  EXPECT_TRUE(publicKeyFromHex(std::string(64, 'F')));
  EXPECT_FALSE(publicKeyFromHex(std::string(64, '0')));
  EXPECT_FALSE(publicKeyFromHex(std::string(63, 'a')));
  EXPECT_FALSE(publicKeyFromHex(std::string(66, 'a')));
  // The size is right here, so this reaches the decoder, which stops after 31 bytes.
  EXPECT_FALSE(publicKeyFromHex(std::string(62, 'a') + "zz"));
  EXPECT_FALSE(publicKeyFromHex(""));
}

}  // namespace
}  // namespace zoze::sign
