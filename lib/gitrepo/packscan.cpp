#include "gitrepo/packscan.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "digest/digest.h"

namespace zoze::git {
namespace {

constexpr uint8_t kOfsDelta = 6;
constexpr uint8_t kRefDelta = 7;
constexpr size_t kChecksumSize = 20;

bool kept(ObjectType type) { return type == ObjectType::Commit || type == ObjectType::Tag; }

const char* typeName(ObjectType type) {
  switch (type) {
    case ObjectType::Commit:
      return "commit";
    case ObjectType::Tree:
      return "tree";
    case ObjectType::Blob:
      return "blob";
    case ObjectType::Tag:
      return "tag";
    default:
      return "";
  }
}

// A delta whose base has not been seen (or not been rebuilt) yet.
struct Pending {
  uint64_t offset = 0;
  uint64_t baseOffset = 0;  // for an offset delta
  ObjectId baseId;          // for a reference delta
  bool byOffset = false;
  std::string delta;
};

Error malformed(const std::string& what) { return Error("malformed pack: " + what); }

}  // namespace

size_t ObjectIdHash::operator()(const ObjectId& id) const {
  size_t value;
  std::memcpy(&value, id.bytes.data(), sizeof value);
  return value;
}

ObjectId objectId(ObjectType type, std::string_view data) {
  Digest digest(DigestKind::SHA1);
  std::string header = std::string(typeName(type)) + " " + std::to_string(data.size());
  digest.update(std::string_view(header.data(), header.size() + 1));
  digest.update(data);
  std::string raw = digest.finish();
  ObjectId id;
  std::memcpy(id.bytes.data(), raw.data(), id.bytes.size());
  return id;
}

Result<std::string> applyDelta(std::string_view base, std::string_view delta) {
  size_t at = 0;
  auto varint = [&](uint64_t& value) {
    value = 0;
    for (int shift = 0; at < delta.size() && shift < 64; shift += 7) {
      uint8_t byte = static_cast<uint8_t>(delta[at++]);
      value |= uint64_t{byte & 0x7fu} << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  };
  uint64_t baseSize, resultSize;
  if (!varint(baseSize) || !varint(resultSize)) return malformed("truncated delta header");
  if (baseSize != base.size()) return malformed("delta base size mismatch");
  if (resultSize > (uint64_t{1} << 32)) return malformed("delta result too large");
  std::string out;
  out.reserve(std::min<uint64_t>(resultSize, 1 << 20));
  while (at < delta.size()) {
    uint8_t op = static_cast<uint8_t>(delta[at++]);
    if (op & 0x80) {
      uint64_t offset = 0, size = 0;
      for (int i = 0; i < 4; ++i) {
        if (!(op & (1u << i))) continue;
        if (at >= delta.size()) return malformed("truncated delta copy");
        offset |= uint64_t{static_cast<uint8_t>(delta[at++])} << (8 * i);
      }
      for (int i = 0; i < 3; ++i) {
        if (!(op & (0x10u << i))) continue;
        if (at >= delta.size()) return malformed("truncated delta copy");
        size |= uint64_t{static_cast<uint8_t>(delta[at++])} << (8 * i);
      }
      if (size == 0) size = 0x10000;
      if (offset > base.size() || size > base.size() - offset) {
        return malformed("delta copy outside its base");
      }
      out.append(base.substr(offset, size));
    } else if (op != 0) {
      if (op > delta.size() - at) return malformed("truncated delta insert");
      out.append(delta.substr(at, op));
      at += op;
    } else {
      return malformed("delta opcode 0");
    }
    if (out.size() > resultSize) return malformed("delta result size mismatch");
  }
  if (out.size() != resultSize) return malformed("delta result size mismatch");
  return out;
}

struct PackScanner::State {
  enum class Phase { Header, ObjectHeader, Inflating, Trailer, Failed };
  Phase phase = Phase::Header;
  Error failure;

  // Bytes not parsed yet: buffer[position...]; `consumed` counts the bytes before buffer[0].
  std::string buffer;
  size_t position = 0;
  uint64_t consumed = 0;

  // The checksum covers everything but its own last 20 bytes, which wait in `tail`.
  Digest checksum{DigestKind::SHA1};
  std::string tail;

  uint32_t count = 0;
  uint32_t read = 0;

  // The object being inflated.
  uint64_t offset = 0;
  uint8_t rawType = 0;
  uint64_t size = 0;
  bool keep = false;
  Pending delta;
  std::string out;
  z_stream zlib{};
  bool zlibReady = false;
  std::string scratch = std::string(64 * 1024, '\0');

  // Every object's type by offset (None while a delta's base is unknown), the kept objects by
  // offset and by name, and the deltas waiting for their base.
  std::vector<std::pair<uint64_t, ObjectType>> types;
  std::unordered_map<uint64_t, ObjectId> keptAt;
  HistoryObjects objects;
  std::vector<Pending> pending;
  std::unordered_multimap<uint64_t, size_t> waitingByOffset;
  std::unordered_multimap<ObjectId, size_t, ObjectIdHash> waitingById;

  ~State() {
    if (zlibReady) inflateEnd(&zlib);
  }

  uint64_t here() const { return consumed + position; }
  size_t available() const { return buffer.size() - position; }

  ObjectType typeAt(uint64_t at) const {
    auto found = std::lower_bound(types.begin(), types.end(), std::make_pair(at, ObjectType::None));
    if (found == types.end() || found->first != at) return ObjectType::None;
    return found->second;
  }
  void setType(uint64_t at, ObjectType type) {
    auto found = std::lower_bound(types.begin(), types.end(), std::make_pair(at, ObjectType::None));
    if (found != types.end() && found->first == at) found->second = type;
  }

  // Keeps an object, then rebuilds the deltas that were waiting for it, and theirs in turn.
  Error store(uint64_t at, ObjectType type, std::string data) {
    std::vector<std::pair<uint64_t, ObjectId>> stored;
    auto keepObject = [&](uint64_t where, ObjectType kind, std::string content) {
      ObjectId id = objectId(kind, content);
      keptAt[where] = id;
      objects[id] = PackedObject{kind, std::move(content)};
      setType(where, kind);
      stored.emplace_back(where, id);
    };
    keepObject(at, type, std::move(data));
    while (!stored.empty()) {
      auto [where, id] = stored.back();
      stored.pop_back();
      std::vector<size_t> ready;
      for (auto range = waitingByOffset.equal_range(where); range.first != range.second;
           ++range.first) {
        ready.push_back(range.first->second);
      }
      for (auto range = waitingById.equal_range(id); range.first != range.second; ++range.first) {
        ready.push_back(range.first->second);
      }
      waitingByOffset.erase(where);
      waitingById.erase(id);
      const PackedObject& base = objects.at(id);
      for (size_t index : ready) {
        Pending& p = pending[index];
        auto rebuilt = applyDelta(base.data, p.delta);
        if (!rebuilt) return rebuilt.error();
        p.delta.clear();
        p.delta.shrink_to_fit();
        keepObject(p.offset, base.type, std::move(*rebuilt));
      }
    }
    return {};
  }

  // Rebuilds a delta whose base is kept already, or leaves it waiting for its base.
  Error resolve(Pending p) {
    const PackedObject* from = nullptr;
    if (p.byOffset) {
      auto found = keptAt.find(p.baseOffset);
      if (found != keptAt.end()) from = &objects.at(found->second);
    } else {
      auto found = objects.find(p.baseId);
      if (found != objects.end()) from = &found->second;
    }
    if (from != nullptr) {
      auto rebuilt = applyDelta(from->data, p.delta);
      if (!rebuilt) return rebuilt.error();
      return store(p.offset, from->type, std::move(*rebuilt));
    }
    if (p.byOffset) {
      waitingByOffset.emplace(p.baseOffset, pending.size());
    } else {
      waitingById.emplace(p.baseId, pending.size());
    }
    pending.push_back(std::move(p));
    return {};
  }

  // Parses an object's header at the position; false when more bytes are needed.
  Result<bool> objectHeader() {
    size_t at = position;
    auto next = [&](uint8_t& byte) {
      if (at >= buffer.size()) return false;
      byte = static_cast<uint8_t>(buffer[at++]);
      return true;
    };
    uint8_t byte;
    if (!next(byte)) return false;
    uint8_t type = (byte >> 4) & 7;
    uint64_t length = byte & 15;
    for (int shift = 4; byte & 0x80; shift += 7) {
      if (shift > 60) return malformed("object size too large");
      if (!next(byte)) return false;
      length |= uint64_t{byte & 0x7fu} << shift;
    }
    delta = Pending{};
    delta.offset = here();
    if (type == kOfsDelta) {
      if (!next(byte)) return false;
      uint64_t distance = byte & 0x7f;
      while (byte & 0x80) {
        if (distance >= (uint64_t{1} << 56)) return malformed("delta offset too large");
        if (!next(byte)) return false;
        distance = ((distance + 1) << 7) | (byte & 0x7f);
      }
      if (distance == 0 || distance > delta.offset) return malformed("delta base outside the pack");
      delta.byOffset = true;
      delta.baseOffset = delta.offset - distance;
    } else if (type == kRefDelta) {
      if (buffer.size() - at < delta.baseId.bytes.size()) return false;
      std::memcpy(delta.baseId.bytes.data(), buffer.data() + at, delta.baseId.bytes.size());
      at += delta.baseId.bytes.size();
    } else if (type < 1 || type > 4) {
      return malformed("unknown object type " + std::to_string(type));
    }
    offset = delta.offset;
    rawType = type;
    size = length;
    if (type == kOfsDelta) {
      ObjectType baseType = typeAt(delta.baseOffset);
      keep = baseType == ObjectType::None || kept(baseType);
      types.emplace_back(offset, kept(baseType) ? ObjectType::None : baseType);
    } else if (type == kRefDelta) {
      keep = true;
      types.emplace_back(offset, ObjectType::None);
    } else {
      keep = kept(static_cast<ObjectType>(type));
      types.emplace_back(offset, static_cast<ObjectType>(type));
    }
    if (keep && size > (uint64_t{1} << 32)) return malformed("object too large");
    out.clear();
    if (!zlibReady) {
      if (inflateInit(&zlib) != Z_OK) return Error("zlib could not be initialised");
      zlibReady = true;
    } else {
      inflateReset(&zlib);
    }
    position = at;
    return true;
  }

  // Inflates what is available of the current object; true when it is complete.
  Result<bool> inflateSome() {
    zlib.next_in = reinterpret_cast<Bytef*>(buffer.data() + position);
    zlib.avail_in = static_cast<uInt>(std::min<size_t>(available(), 1u << 30));
    for (;;) {
      // Kept objects grow as their bytes arrive, never to the size their header claims first.
      zlib.next_out = reinterpret_cast<Bytef*>(scratch.data());
      zlib.avail_out = static_cast<uInt>(scratch.size());
      uint64_t outBefore = zlib.total_out;
      const Bytef* before = zlib.next_in;
      int rc = ::inflate(&zlib, Z_NO_FLUSH);
      position += static_cast<size_t>(zlib.next_in - before);
      if (zlib.total_out > size) return malformed("object longer than its header says");
      if (keep) out.append(scratch.data(), zlib.total_out - outBefore);
      if (rc == Z_STREAM_END) {
        if (zlib.total_out != size) return malformed("object shorter than its header says");
        return true;
      }
      if (rc == Z_BUF_ERROR || (rc == Z_OK && zlib.avail_in == 0)) return false;
      if (rc != Z_OK) return malformed(std::string("zlib: ") + (zlib.msg ? zlib.msg : "error"));
    }
  }

  Error completeObject() {
    ++read;
    if (!keep) return {};
    if (rawType != kOfsDelta && rawType != kRefDelta) {
      return store(offset, static_cast<ObjectType>(rawType), std::move(out));
    }
    delta.delta = std::move(out);
    return resolve(std::move(delta));
  }

  Error parse() {
    for (;;) {
      switch (phase) {
        case Phase::Header: {
          if (available() < 12) return {};
          const char* h = buffer.data() + position;
          if (std::memcmp(h, "PACK", 4) != 0) return malformed("no pack signature");
          auto word = [&](int i) {
            return uint32_t{static_cast<uint8_t>(h[i])} << 24 |
                   uint32_t{static_cast<uint8_t>(h[i + 1])} << 16 |
                   uint32_t{static_cast<uint8_t>(h[i + 2])} << 8 |
                   uint32_t{static_cast<uint8_t>(h[i + 3])};
          };
          uint32_t version = word(4);
          if (version != 2 && version != 3) return malformed("version " + std::to_string(version));
          count = word(8);
          position += 12;
          phase = count == 0 ? Phase::Trailer : Phase::ObjectHeader;
          break;
        }
        case Phase::ObjectHeader: {
          auto started = objectHeader();
          if (!started) return started.error();
          if (!*started) return {};
          phase = Phase::Inflating;
          break;
        }
        case Phase::Inflating: {
          auto finished = inflateSome();
          if (!finished) return finished.error();
          if (!*finished) return {};
          if (Error error = completeObject()) return error;
          phase = read == count ? Phase::Trailer : Phase::ObjectHeader;
          break;
        }
        case Phase::Trailer:
          if (available() > kChecksumSize) return malformed("data after the checksum");
          return {};
        case Phase::Failed:
          return failure;
      }
    }
  }
};

PackScanner::PackScanner() : state_(std::make_unique<State>()) {}
PackScanner::~PackScanner() = default;

uint32_t PackScanner::objectCount() const { return state_->count; }
uint32_t PackScanner::objectsRead() const { return state_->read; }

Error PackScanner::append(std::string_view bytes) {
  State& s = *state_;
  if (s.phase == State::Phase::Failed) return s.failure;
  s.tail.append(bytes);
  if (s.tail.size() > kChecksumSize) {
    size_t hashed = s.tail.size() - kChecksumSize;
    s.checksum.update(std::string_view(s.tail).substr(0, hashed));
    s.tail.erase(0, hashed);
  }
  // Parsed bytes are dropped once they make up most of the buffer.
  if (s.position > 0 && s.position >= s.buffer.size() / 2) {
    s.buffer.erase(0, s.position);
    s.consumed += s.position;
    s.position = 0;
  }
  s.buffer.append(bytes);
  Error error = s.parse();
  if (error) {
    s.failure = error;
    s.phase = State::Phase::Failed;
  }
  return error;
}

Result<HistoryObjects> PackScanner::finish() {
  State& s = *state_;
  if (s.phase == State::Phase::Failed) return s.failure;
  if (s.phase != State::Phase::Trailer || s.available() != kChecksumSize) {
    return malformed("the pack ends early");
  }
  if (s.checksum.finish() != s.tail) return malformed("checksum mismatch");
  // Deltas still waiting have a tree or a blob for their base: they are none of the history.
  return std::move(s.objects);
}

}  // namespace zoze::git
