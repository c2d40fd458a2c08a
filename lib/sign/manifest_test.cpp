/*
 * Pins down which manifest texts parse, the exact error for those that do not, the signature check
 * that comes before parsing, and the order of versions. manifestText puts the format line ahead of
 * the fields a case chooses, and kDigest gives a well-formed digest, so a case can spoil one thing
 * at a time. The signing test makes a fresh key pair and signs its own texts.
 */
#include "sign/manifest.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "sign/sign.h"

namespace zoze::sign {
namespace {

const std::string kDigest(64, 'a');

// `fields` must bring its own newlines, the last one included, or the whole text is refused before
// any field is read.
std::string manifestText(const std::string& fields) { return "zoze-manifest 1\n" + fields; }

TEST(parseManifest, ReadsTheThreeFieldsInAnyOrder) {
  auto m = parseManifest(
      manifestText("version 0.2.0\nsha256 " + kDigest + "\nasset zoze_linux_amd64\n"));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->asset, "zoze_linux_amd64");
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->sha256, kDigest);
}

TEST(parseManifest, RefusesAnythingButTheForm) {
  // Complete on its own, so a line appended to it is the only fault. Unknown and repeated fields
  // are reported while reading, before the checks for missing ones.
  const std::string good = "asset a\nversion 1.0\nsha256 " + kDigest + "\n";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "manifest: not a text of whole lines"},
      {"zoze-manifest 2\n" + good, "manifest: not a zoze manifest of format 1"},
      {manifestText(good).substr(0, manifestText(good).size() - 1),
       "manifest: not a text of whole lines"},
      {manifestText("version 1.0\nsha256 " + kDigest + "\n"), "manifest: no asset field"},
      {manifestText("asset a\nsha256 " + kDigest + "\n"), "manifest: no version field"},
      {manifestText("asset a\nversion 1.0\n"), "manifest: no sha256 field"},
      {manifestText(good + "asset b\n"), "manifest: repeated field asset"},
      {manifestText(good + "size 10\n"), "manifest: unknown field size"},
      {manifestText(good + "\n"), "manifest: malformed line"},
      {manifestText("asset  a\nversion 1.0\nsha256 " + kDigest + "\n"),
       "manifest: malformed value of asset"},
      {manifestText("asset a\nversion 1.0\r\nsha256 " + kDigest + "\n"),
       "manifest: malformed value of version"},
      {manifestText("asset a\nversion v1.0\nsha256 " + kDigest + "\n"),
       "manifest: malformed version"},
      {manifestText("asset a\nversion 1..0\nsha256 " + kDigest + "\n"),
       "manifest: malformed version"},
      {manifestText("asset a\nversion 1.0\nsha256 " + std::string(64, 'A') + "\n"),
       "manifest: malformed sha256"},
      {manifestText("asset a\nversion 1.0\nsha256 " + kDigest + "0\n"),
       "manifest: malformed sha256"},
  };
  for (const auto& c : cases) {
    auto m = parseManifest(c.text);
    ASSERT_FALSE(m) << c.text;
    // The exact text also fixes the order of checks: "1.0\r" fails as a malformed value, before
    // the version's own form is looked at.
    EXPECT_EQ(m.error().message(), c.error) << c.text;
  }
}

TEST(openManifest, HoldsOnlyForTheSignedTextUnderTheKey) {
  // sodium_init returns 1 when the library is already initialised and -1 on failure, so both 0 and
  // 1 will do.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string key(reinterpret_cast<char*>(pk), sizeof pk);
  auto signOf = [&](const std::string& text) {
    // Sized before the call because crypto_sign_detached writes straight into the buffer. The null
    // argument is the optional length output.
    std::string signature(kSignatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
    return signature;
  };
  std::string text = manifestText("asset tmux.zip\nversion 1\nsha256 " + kDigest + "\n");
  auto m = openManifest(text, signOf(text), key);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->asset, "tmux.zip");

  std::string other = text;
  // The changed text is still a well-formed manifest, so only the signature can refuse it.
  other.replace(other.find("tmux"), 4, "vim_");
  auto refused = openManifest(other, signOf(text), key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the manifest's signature does not verify");
  // A signed text that is no manifest still is none.
  std::string junk = "asset tmux.zip\n";
  // The signature is valid here, so the error has to come from parseManifest. The closing newline
  // gets the text as far as the format line check.
  EXPECT_EQ(openManifest(junk, signOf(junk), key).error().message(),
            "manifest: not a zoze manifest of format 1");
}

TEST(compareVersions, ComparesNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.2.0", "0.1.0", 1},   {"0.1.0", "0.1.0", 0}, {"0.1", "0.1.0", 0},   {"0.9", "0.10", -1},
      {"1.0.0", "0.99.99", 1}, {"0.01", "0.1", 0},    {"0.1.0.1", "0.1", 1}, {"2", "10", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign. The table expects exactly -1, 0 or 1, which is
    // narrower than the negative, zero or positive the header promises.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  for (const char* bad : {"", "1.", ".1", "1.x", "v1", "1.0-rc1"}) {
    EXPECT_EQ(compareVersions(bad, "1"), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zoze::sign
