#pragma once
// The file-type signature database: 104 entries of leading-byte signatures, searched in their
// fixed order, so that the first match of a header that several entries share (a ZIP container,
// a TIFF-based camera format) is always the same one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zoze {

/// What kind of file an entry describes; the numbers are the ones the database reports.
enum class Category : uint8_t {
  RasterImage = 1,
  RawImage,
  VectorImage,
  ThreeDimensionalImage,
  Audio,
  Video,
  Document,
  Archive,
  Executable,
  Font,
  System,
  Database,
};

/// The category's name as printed ("RasterImage", "ThreeDimensionalImage", ...).
std::string_view categoryName(Category category);

/// The most alternative signatures one entry has.
inline constexpr size_t kMaxSignatures = 7;

/// A byte string of a signature. Trivially default-constructible on purpose: unused slots of
/// a constant table are then plain zeros (an empty signature), which compilers evaluate at
/// compile time without trouble.
struct SignatureBytes {
  const char* data;
  size_t size;
  SignatureBytes() = default;
  constexpr SignatureBytes(std::string_view bytes) : data(bytes.data()), size(bytes.size()) {}
  constexpr std::string_view view() const { return {data, size}; }
};

/// One database entry: it matches when any of its signatures equals the bytes at its offset.
/// Unused signature slots are empty and never match.
struct FileSignature {
  Category category;
  std::string_view extension;  // lower case, without a dot
  std::string_view mime;
  size_t offset;
  std::array<SignatureBytes, kMaxSignatures> signatures;
};

/// How many leading bytes identification looks at; shorter inputs are never identified, and
/// every entry's offset plus signature length stays within them.
inline constexpr size_t kSignatureBytes = 128;

/// The whole database in its fixed order.
std::span<const FileSignature> fileSignatures();

/// Every entry that matches the leading bytes, in database order. Only the first 128 bytes are
/// examined; fewer than 128 bytes give no match at all.
std::vector<const FileSignature*> matchSignatures(std::string_view head);

}  // namespace zoze
