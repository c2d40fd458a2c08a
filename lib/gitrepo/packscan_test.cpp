#include "gitrepo/packscan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "digest/digest.h"

namespace zoze::git {
namespace {

std::string deflated(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  out.resize(size);
  return out;
}

std::string objectHeader(int type, size_t size) {
  std::string out;
  uint8_t byte = static_cast<uint8_t>((type << 4) | (size & 15));
  size >>= 4;
  while (size) {
    out += static_cast<char>(byte | 0x80);
    byte = size & 0x7f;
    size >>= 7;
  }
  out += static_cast<char>(byte);
  return out;
}

std::string varint(size_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    out += static_cast<char>(byte | (value ? 0x80 : 0));
  } while (value);
  return out;
}

// A delta that keeps the base's first `keep` bytes and appends `tail`.
std::string makeDelta(const std::string& base, size_t keep, const std::string& tail) {
  std::string delta = varint(base.size()) + varint(keep + tail.size());
  delta += static_cast<char>(0x80 | 0x10 | 0x20);  // copy from offset 0, two size bytes
  delta += static_cast<char>(keep & 0xff);
  delta += static_cast<char>(keep >> 8);
  delta += static_cast<char>(tail.size());
  delta += tail;
  return delta;
}

// Builds a pack entry by entry, with the offsets that offset deltas refer to.
struct PackBuilder {
  std::vector<std::string> entries;
  std::vector<size_t> offsets;
  size_t end = 12;

  size_t add(std::string entry) {
    offsets.push_back(end);
    end += entry.size();
    entries.push_back(std::move(entry));
    return offsets.back();
  }
  size_t whole(ObjectType type, const std::string& data) {
    return add(objectHeader(static_cast<int>(type), data.size()) + deflated(data));
  }
  size_t ofsDelta(size_t base, const std::string& delta) {
    size_t distance = end - base;
    std::string encoded(1, static_cast<char>(distance & 0x7f));
    while (distance >>= 7) {
      --distance;
      encoded.insert(encoded.begin(), static_cast<char>(0x80 | (distance & 0x7f)));
    }
    return add(objectHeader(6, delta.size()) + encoded + deflated(delta));
  }
  size_t refDelta(const ObjectId& base, const std::string& delta) {
    return add(objectHeader(7, delta.size()) +
               std::string(reinterpret_cast<const char*>(base.bytes.data()), 20) + deflated(delta));
  }
  std::string pack() const {
    std::string out = "PACK";
    for (uint32_t word : {2u, static_cast<uint32_t>(entries.size())}) {
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(word >> shift);
    }
    for (const auto& entry : entries) out += entry;
    Digest digest(DigestKind::SHA1);
    digest.update(out);
    return out + digest.finish();
  }
};

Result<HistoryObjects> scan(const std::string& pack, size_t piece) {
  PackScanner scanner;
  for (size_t at = 0; at < pack.size(); at += piece) {
    if (Error error = scanner.append(std::string_view(pack).substr(at, piece))) return error;
  }
  return scanner.finish();
}

const std::string kRoot = "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n\nroot commit\n";
const std::string kBlob(3000, 'b');

TEST(PackScanner, KeepsCommitsAndTagsWhateverTheirDeltasAndPieces) {
  std::string second = kRoot.substr(0, 46) + "\nsecond commit, a delta on the root\n";
  std::string third = second + "third: a reference delta before its base\n";
  std::string tag = "object " + objectId(ObjectType::Commit, kRoot).hex() + "\ntype commit\n";
  PackBuilder builder;
  // A reference delta whose base (`second`, itself an offset delta) comes later in the pack.
  builder.refDelta(objectId(ObjectType::Commit, second),
                   makeDelta(second, second.size(), third.substr(second.size())));
  size_t blob = builder.whole(ObjectType::Blob, kBlob);
  size_t root = builder.whole(ObjectType::Commit, kRoot);
  builder.ofsDelta(root, makeDelta(kRoot, 46, second.substr(46)));
  builder.ofsDelta(blob, makeDelta(kBlob, 100, "blob delta, passed over"));
  builder.refDelta(objectId(ObjectType::Blob, kBlob), makeDelta(kBlob, 10, "never rebuilt"));
  builder.whole(ObjectType::Tag, tag);
  std::string pack = builder.pack();

  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, pack.size()}) {
    auto objects = scan(pack, piece);
    ASSERT_TRUE(objects) << objects.error().message();
    ASSERT_EQ(objects->size(), 4u) << piece;
    for (const auto& [type, data] : {std::pair{ObjectType::Commit, kRoot},
                                     {ObjectType::Commit, second},
                                     {ObjectType::Commit, third},
                                     {ObjectType::Tag, tag}}) {
      auto found = objects->find(objectId(type, data));
      ASSERT_NE(found, objects->end()) << data;
      EXPECT_EQ(found->second.type, type);
      EXPECT_EQ(found->second.data, data);
    }
  }
}

TEST(PackScanner, RefusesDamagedPacks) {
  PackBuilder builder;
  builder.whole(ObjectType::Commit, kRoot);
  builder.whole(ObjectType::Blob, kBlob);
  const std::string pack = builder.pack();
  std::string flipped = pack;
  flipped[pack.size() - 30] ^= 1;  // inside the last object's deflated data
  std::string badSum = pack;
  badSum.back() ^= 1;
  std::string wrongSize = pack;
  wrongSize[12] = static_cast<char>(wrongSize[12] - 1);  // the commit announced a byte short
  struct Case {
    std::string pack;
    const char* error;
  };
  const Case cases[] = {
      {pack.substr(0, pack.size() - 25), "malformed pack: the pack ends early"},
      {badSum, "malformed pack: checksum mismatch"},
      {pack + "x", "malformed pack: data after the checksum"},
      {"PACX" + pack.substr(4), "malformed pack: no pack signature"},
      {wrongSize, "malformed pack: object longer than its header says"},
  };
  for (const Case& c : cases) {
    auto objects = scan(c.pack, 5);
    ASSERT_FALSE(objects) << c.error;
    EXPECT_EQ(objects.error().message(), c.error);
  }
  EXPECT_FALSE(scan(flipped, 5));
}

TEST(applyDelta, RebuildsAndRefusesBadCopies) {
  EXPECT_EQ(*applyDelta("hello world", makeDelta("hello world", 5, ", there")), "hello, there");
  std::string outside = varint(5) + varint(10) + std::string("\x91\x03\x0a", 3);  // 3..13 of 5
  EXPECT_EQ(applyDelta("hello", outside).error().message(),
            "malformed pack: delta copy outside its base");
  EXPECT_EQ(applyDelta("hell", makeDelta("hello", 5, "")).error().message(),
            "malformed pack: delta base size mismatch");
  std::string zero = varint(5) + varint(1) + std::string(1, '\0');
  EXPECT_EQ(applyDelta("hello", zero).error().message(), "malformed pack: delta opcode 0");
}

}  // namespace
}  // namespace zoze::git
