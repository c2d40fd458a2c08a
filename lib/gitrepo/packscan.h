#pragma once
// Reads the history out of a git pack as it streams in, without resolving the whole pack: every
// object is inflated once (a zlib stream has no length, so that is the only way to its end), but
// only commits and annotated tags are kept, hashed and, where they are deltas, rebuilt. Trees
// and blobs, the bulk of a pack and of its deltas, are passed over. Pure: bytes in, objects out.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "gitrepo/repository.h"

namespace zoze::git {

/// The object kinds of a pack, numbered as the pack format numbers them.
enum class ObjectType : uint8_t { None = 0, Commit = 1, Tree = 2, Blob = 3, Tag = 4 };

struct ObjectIdHash {
  size_t operator()(const ObjectId& id) const;
};

/// A commit or tag found in a pack, with its content as stored (without the object header).
struct PackedObject {
  ObjectType type = ObjectType::None;
  std::string data;
};

using HistoryObjects = std::unordered_map<ObjectId, PackedObject, ObjectIdHash>;

/// Applies a git delta to `base`; errors name what is wrong with the delta.
Result<std::string> applyDelta(std::string_view base, std::string_view delta);

/// The name git gives an object: SHA-1 of "TYPE SIZE\0" and the content.
ObjectId objectId(ObjectType type, std::string_view data);

/// Scans a pack (version 2 or 3) handed over in pieces of any size.
class PackScanner {
 public:
  PackScanner();
  ~PackScanner();
  PackScanner(const PackScanner&) = delete;
  PackScanner& operator=(const PackScanner&) = delete;

  /// Takes the next bytes of the pack. A malformed pack is an error, and so is every later call.
  Error append(std::string_view bytes);
  /// Ends the pack: checks that every object and the checksum arrived and rebuilds the deltas
  /// whose base came later. Returns the commits and tags found.
  Result<HistoryObjects> finish();

  /// Objects announced by the pack's header, and objects read so far.
  uint32_t objectCount() const;
  uint32_t objectsRead() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zoze::git
