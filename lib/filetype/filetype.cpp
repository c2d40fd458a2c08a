/*
 * Recognises file formats by comparing the first bytes of a file with a fixed table of signatures,
 * each expected at its entry's offset. The table is constant and checked while compiling, so
 * matchSignatures can slice the head without testing offsets at run time. It returns pointers into
 * that same table, in table order, and fileSignatures exposes the table itself, so both results
 * refer to the same entries. Categories are turned into text through a second table that is
 * indexed by the enumerator's value. Nothing here changes after start-up, so the functions share
 * no mutable state and may be called in any order.
 */
#include "filetype/filetype.h"

#include <algorithm>

namespace zoze {

using namespace std::string_view_literals;

namespace {

// Signatures are written byte by byte in hexadecimal: several contain zero bytes, which the
// string_view literal keeps, and writing every byte as an escape avoids a hexadecimal escape
// swallowing a following letter. The order matters, because the first match is the one
// reported for headers that several formats share. One entry a line, so that the table reads
// like the list it is.
// clang-format off
constexpr std::array<FileSignature, 104> kFileSignatures{{
    {Category::RasterImage, "bmp", "image/bmp", 0, {"\x42\x4d"sv}},
    {Category::RasterImage, "gif", "image/gif", 0, {"\x47\x49\x46\x38"sv}},
    {Category::RasterImage, "jpg", "image/jpeg", 0, {"\xff\xd8\xff"sv}},
    {Category::RasterImage, "jp2", "image/jp2", 0, {"\x00\x00\x00\x0c\x6a\x50\x20\x20"sv}},
    {Category::RasterImage, "png", "image/png", 0, {"\x89\x50\x4e\x47\x0d\x0a\x1a\x0a"sv}},
    {Category::RasterImage, "webp", "image/webp", 8, {"\x57\x45\x42\x50"sv}},
    {Category::RasterImage, "ico", "image/x-icon", 0, {"\x00\x00\x01\x00"sv}},
    {Category::RasterImage, "psd", "image/vnd.adobe.photoshop", 0, {"\x38\x42\x50\x53"sv}},
    {Category::RasterImage, "tiff", "image/tiff", 0, {"\x49\x20\x49"sv, "\x49\x49\x2a\x00"sv, "\x4d\x4d\x00\x2a"sv, "\x4d\x4d\x00\x2b"sv}},
    {Category::RawImage, "raw", "application/octet-stream", 0, {"\x49\x49\x55\x00"sv}},
    {Category::RawImage, "arw", "application/octet-stream", 0, {"\x49\x49\x2a\x00"sv}},
    {Category::RawImage, "x3f", "application/octet-stream", 0, {"\x46\x4f\x56\x62"sv}},
    {Category::RawImage, "srw", "application/octet-stream", 0, {"\x4d\x4d\x00\x2a"sv}},
    {Category::RawImage, "pef", "application/octet-stream", 0, {"\x4d\x4d\x00\x2a"sv}},
    {Category::RawImage, "rw2", "application/octet-stream", 0, {"\x49\x49\x55\x00"sv}},
    {Category::RawImage, "nef", "application/octet-stream", 0, {"\x4d\x4d\x00\x2a"sv}},
    {Category::RawImage, "nrw", "application/octet-stream", 0, {"\x49\x49\x2a\x00"sv}},
    {Category::RawImage, "raf", "application/octet-stream", 0, {"\x46\x55\x4a\x49"sv}},
    {Category::RawImage, "erf", "application/octet-stream", 0, {"\x4d\x4d\x00\x2a"sv}},
    {Category::RawImage, "crw", "application/octet-stream", 0, {"\x49\x49\x1a\x00"sv}},
    {Category::RawImage, "cr2", "application/octet-stream", 0, {"\x49\x49\x2a\x00"sv}},
    {Category::RawImage, "orf", "application/octet-stream", 0, {"\x49\x49\x52\x4f"sv, "\x49\x49\x52\x53"sv}},
    {Category::RawImage, "dng", "application/octet-stream", 0, {"\x4d\x4d\x00\x2a"sv, "\x49\x49\x2a\x00"sv}},
    {Category::VectorImage, "ai", "application/postscript", 0, {"\x25\x50\x44\x46"sv}},
    {Category::VectorImage, "eps", "application/postscript", 0, {"\xc5\xd0\xd3\xc6"sv, "\x25\x21\x50\x53\x2d\x41\x64\x6f"sv}},
    {Category::ThreeDimensionalImage, "obj", "text/plain", 2, {"\x4d\x61\x78\x32\x4f\x62\x6a"sv, "\x42\x6c\x65\x6e\x64\x65\x72"sv}},
    {Category::ThreeDimensionalImage, "mtl", "text/plain", 2, {"\x4d\x61\x78\x32\x4d\x74\x6c"sv, "\x42\x6c\x65\x6e\x64\x65\x72\x20\x4d\x54\x4c\x20\x46\x69\x6c\x65"sv}},
    {Category::ThreeDimensionalImage, "xsi", "text/plain", 0, {"\x78\x73\x69"sv}},
    {Category::ThreeDimensionalImage, "ply", "text/plain", 50, {"\x70\x6c\x79"sv}},
    {Category::ThreeDimensionalImage, "ma", "text/plain", 2, {"\x4d\x61\x79\x61"sv}},
    {Category::ThreeDimensionalImage, "wrl", "text/plain", 1, {"\x56\x52\x4d\x4c"sv}},
    {Category::ThreeDimensionalImage, "x3d", "application/xml", 50, {"\x58\x33\x44"sv}},
    {Category::ThreeDimensionalImage, "fbx", "application/octet-stream", 2, {"\x46\x42\x58"sv}},
    {Category::ThreeDimensionalImage, "ms3d", "application/octet-stream", 0, {"\x4d\x53\x33\x44"sv}},
    {Category::ThreeDimensionalImage, "c4d", "application/octet-stream", 0, {"\x58\x43\x34\x44\x43\x34\x44\x36"sv}},
    {Category::Audio, "aiff", "audio/aiff", 0, {"\x46\x4f\x52\x4d\x00"sv}},
    {Category::Audio, "aac", "audio/aac", 0, {"\xff\xf1"sv, "\xff\xf9"sv}},
    {Category::Audio, "midi", "audio/midi", 0, {"\x4d\x54\x68\x64"sv}},
    {Category::Audio, "mp3", "audio/mpeg", 0, {"\x49\x44\x33"sv}},
    {Category::Audio, "m4a", "audio/mp4", 4, {"\x66\x74\x79\x70\x4d\x34\x41\x20"sv}},
    {Category::Audio, "oga", "audio/ogg", 0, {"\x4f\x67\x67\x53\x00\x02\x00\x00"sv}},
    {Category::Audio, "wav", "audio/wav", 0, {"\x52\x49\x46\x46"sv}},
    {Category::Audio, "wma", "audio/x-ms-wma", 0, {"\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv}},
    {Category::Audio, "flac", "audio/flac", 0, {"\x66\x4c\x61\x43\x00\x00\x00\x22"sv}},
    {Category::Audio, "mka", "audio/x-matroska", 31, {"\x6d\x61\x74\x72\x6f\x73\x6b\x61"sv}},
    {Category::Audio, "au", "audio/basic", 0, {"\x2e\x73\x6e\x64"sv}},
    {Category::Audio, "ra", "application/octet-stream", 0, {"\x2e\x52\x4d\x46"sv}},
    {Category::Audio, "amr", "application/octet-stream", 0, {"\x23\x21\x41\x4d"sv}},
    {Category::Audio, "ac3", "application/octet-stream", 0, {"\x0b\x77"sv}},
    {Category::Audio, "voc", "application/octet-stream", 0, {"\x43\x72\x65\x61\x74\x69\x76\x41"sv}},
    {Category::Video, "3g2", "video/3gpp2", 4, {"\x66\x74\x79\x70\x33\x67\x46"sv}},
    {Category::Video, "3gp", "video/3gpp", 4, {"\x66\x74\x79\x70\x33\x67\x46"sv}},
    {Category::Video, "avi", "video/avi", 8, {"\x41\x56\x49\x20\x4c\x49\x53\x54"sv}},
    {Category::Video, "flv", "video/x-flv", 0, {"\x46\x4c\x56"sv}},
    {Category::Video, "m4v", "video/mp4", 4, {"\x66\x74\x79\x70\x4d\x34\x56\x20"sv, "\x66\x74\x79\x70\x6d\x70\x34\x32"sv}},
    {Category::Video, "mkv", "video/x-matroska", 31, {"\x6d\x61\x74\x72\x6f\x73\x6b\x61"sv}},
    {Category::Video, "mov", "video/quicktime", 4, {"\x66\x74\x79\x70\x71\x74\x20\x20"sv, "\x6d\x6f\x6f\x76"sv, "\x66\x72\x65\x65"sv, "\x6d\x64\x61\x74"sv, "\x77\x69\x64\x65"sv, "\x70\x6e\x6f\x74"sv, "\x73\x6b\x69\x70"sv}},
    {Category::Video, "mp4", "video/mp4", 4, {"\x66\x74\x79\x70\x4d\x53\x4e\x56"sv, "\x66\x74\x79\x70\x69\x73\x6f\x6d"sv}},
    {Category::Video, "swf", "application/vnd.adobe.flash-movie", 0, {"\x43\x57\x53"sv, "\x46\x57\x53"sv}},
    {Category::Video, "mpg", "video/mpeg", 0, {"\x00\x00\x01\xba"sv}},
    {Category::Video, "vob", "video/dvd", 0, {"\x00\x00\x01\xba"sv}},
    {Category::Video, "wmv", "video/x-ms-wmv", 0, {"\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv}},
    {Category::Video, "asf", "video/x-ms-asf", 0, {"\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv}},
    {Category::Video, "ogv", "video/ogg", 0, {"\x4f\x67\x67\x53\x00\x02\x00\x00"sv}},
    {Category::Video, "webm", "video/webm", 0, {"\x1a\x45\xdf\xa3"sv}},
    {Category::Document, "odt", "application/vnd.oasis.opendocument.text", 73, {"\x74\x65\x78\x74"sv}},
    {Category::Document, "odp", "application/vnd.oasis.opendocument.presentation", 73, {"\x70\x72\x65\x73\x65\x6e\x74\x61\x74\x69\x6f\x6e"sv}},
    {Category::Document, "ods", "application/vnd.oasis.opendocument.spreadsheet", 73, {"\x73\x70\x72\x65\x61\x64\x73\x68\x65\x65\x74"sv}},
    {Category::Document, "doc", "application/vnd.ms-excel", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "pps", "application/vnd.ms-powerpoint", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "ppt", "application/vnd.ms-powerpoint", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "xls", "application/vnd.ms-excel", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 0, {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "\x50\x4b\x03\x04\x14\x00\x06\x00"sv}},
    {Category::Document, "pages", "application/zip", 0, {"\x50\x4b\x03\x04"sv}},
    {Category::Document, "key", "application/zip", 0, {"\x50\x4b\x03\x04"sv}},
    {Category::Document, "numbers", "application/zip", 0, {"\x50\x4b\x03\x04"sv}},
    {Category::Document, "pdf", "application/pdf", 0, {"\x25\x50\x44\x46"sv}},
    {Category::Document, "rtf", "application/rtf", 0, {"\x7b\x5c\x72\x74\x66\x31"sv}},
    {Category::Document, "epub", "application/epub+zip", 0, {"\x50\x4b\x03\x04"sv}},
    {Category::Document, "xml", "application/xml", 2, {"\x78\x6d\x6c"sv}},
    {Category::Archive, "7z", "application/x-7z-compressed", 0, {"\x37\x7a\xbc\xaf\x27\x1c"sv}},
    {Category::Archive, "rar", "application/vnd.rar", 0, {"\x52\x61\x72\x21\x1a\x07\x00"sv, "\x52\x61\x72\x21\x1a\x07\x01\x00"sv}},
    {Category::Archive, "tar.z", "application/x-compress", 0, {"\x1f\x9d"sv, "\x1f\xa0"sv}},
    {Category::Archive, "gz", "application/gzip", 0, {"\x1f\x8b\x08"sv}},
    {Category::Archive, "zip", "application/zip", 0, {"\x50\x4b\x03\x04"sv, "\x50\x4b\x05\x06"sv, "\x50\x4b\x07\x08"sv}},
    {Category::Archive, "dmg", "application/x-apple-diskimage", 0, {"\x78\x01\x73\x0d\x62\x62\x60"sv}},
    {Category::Archive, "iso", "application/octet-stream", 0, {"\x43\x49\x53\x4f"sv, "\x43\x44\x30\x30\x31"sv}},
    {Category::Executable, "com", "application/x-msdownload", 0, {"\x4d\x5a"sv}},
    {Category::Executable, "exe", "application/vnd.microsoft.portable-executable", 0, {"\x4d\x5a\x90\x00"sv}},
    {Category::Executable, "jar", "application/java-archive", 0, {"\x50\x4b\x03\x04"sv}},
    {Category::Font, "ttf", "font/ttf", 0, {"\x00\x01\x00\x00"sv}},
    {Category::Font, "otf", "font/otf", 0, {"\x4f\x54\x54\x4f"sv}},
    {Category::Font, "woff", "font/woff", 0, {"\x77\x4f\x46\x46"sv}},
    {Category::Font, "woff2", "font/woff2", 0, {"\x77\x4f\x46\x32"sv}},
    {Category::System, "cab", "application/vnd.ms-cab-compressed", 0, {"\x4d\x53\x43\x46"sv}},
    {Category::System, "cat", "application/vnd.microsoft.portable-executable", 0, {"\x30\x82"sv}},
    {Category::System, "dll", "application/vnd.microsoft.portable-executable", 0, {"\x4d\x5a\x90\x00"sv}},
    {Category::System, "drv", "application/vnd.microsoft.portable-executable", 0, {"\x4d\x5a\x90\x00"sv}},
    {Category::System, "sdb", "application/vnd.microsoft.portable-executable", 8, {"\x73\x64\x62\x66"sv}},
    {Category::System, "sys", "application/vnd.microsoft.portable-executable", 0, {"\x4d\x5a\x80\x00"sv, "\x4d\x5a\x90\x00"sv}},
    {Category::System, "reg", "application/vnd.microsoft.portable-executable", 0, {"\x52\x45\x47\x45\x44\x49\x54"sv, "\x57\x69\x6e\x64\x6f\x77\x73\x20\x52\x65\x67\x69\x73\x74\x72\x79"sv}},
    {Category::Database, "sqlite", "application/x-sqlite3", 0, {"\x53\x51\x4c\x69\x74\x65\x20\x66\x6f\x72\x6d\x61\x74\x20\x33\x00"sv}},
}};
// clang-format on

constexpr bool signaturesFitTheHead() {
  // Runs at compile time over the whole table and gives false at the first entry that breaks a
  // rule, so a bad new entry is caught by the build and not by a wrong match later.
  for (const auto& entry : kFileSignatures) {
    // The first slot must hold a signature. matchSignatures skips slots of size 0, so an entry
    // whose slots were all empty could never match and would sit in the table unnoticed.
    if (entry.signatures[0].size == 0) return false;
    for (auto signature : entry.signatures) {
      // The end of a signature is its offset plus its length. The "odp" entry reaches furthest:
      // offset 73 plus 12 bytes ends at 85, so kSignatureBytes cannot be made smaller than 85
      // without failing here. Unused slots add 0 and pass whenever the offset itself fits.
      if (entry.offset + signature.size > kSignatureBytes) return false;
    }
  }
  return true;
}
// matchSignatures depends on this. With an offset past the end of the head, string_view::substr
// would throw std::out_of_range; with a signature that only partly fits, substr would return fewer
// bytes and the comparison would silently fail for every file. When adding an entry that reaches
// further, raise kSignatureBytes, which also raises the number of bytes callers must supply.
static_assert(signaturesFitTheHead(),
              "every entry needs a signature, and all of them must lie in the examined head");

// The position in this list is the category's numeric value minus one, so the order must follow
// the Category enumeration. Inserting or moving an enumerator without the same change here would
// give wrong names without a compile error. The array size must grow with a new name, and
// categoryName takes its upper bound from it.
constexpr std::array<std::string_view, 12> kCategoryNames{
    "RasterImage", "RawImage", "VectorImage", "ThreeDimensionalImage",
    "Audio",       "Video",    "Document",    "Archive",
    "Executable",  "Font",     "System",      "Database",
};

}  // namespace

// Returns a view of a string literal, which stays valid for the whole run, so callers need not
// copy it. A value outside the list gives an empty view instead of an error.
std::string_view categoryName(Category category) {
  auto index = static_cast<size_t>(category);
  // Values 1 to 12 have names; 0 and 13 both give the empty view. The lower test has to come
  // before the subtraction below, since 0 - 1 in size_t wraps round to the largest value and would
  // index far outside the array.
  if (index < 1 || index > kCategoryNames.size()) return {};
  return kCategoryNames[index - 1];
}

// The span refers to the static table and copies nothing, so it stays valid for the whole run. Its
// order is the order in which matchSignatures reports its hits.
std::span<const FileSignature> fileSignatures() { return kFileSignatures; }

// Collects every entry that fits the head, not just the first, because many formats share their
// opening bytes. A caller that wants a single answer takes the first element, after checking that
// the result is not empty.
std::vector<const FileSignature*> matchSignatures(std::string_view head) {
  std::vector<const FileSignature*> matches;
  // A head shorter than kSignatureBytes gives no match at all, even when its opening bytes equal a
  // signature. This keeps every slice below inside the head, so a caller with a shorter file has
  // to fill the buffer up to that length before calling.
  if (head.size() < kSignatureBytes) return matches;
  // The caller may pass more than the head, even a whole file; the bytes past kSignatureBytes are
  // never examined.
  head = head.substr(0, kSignatureBytes);
  // Walking the table from front to back is what gives its order a meaning. A head that starts
  // with 49 49 2a 00 yields "tiff" first, then "arw", "nrw", "cr2" and "dng", so moving an entry
  // changes which format is reported first.
  for (const auto& entry : kFileSignatures) {
    // The signatures of one entry are alternatives. any_of stops at the first that fits, so an
    // entry is added at most once, however many of its signatures match.
    bool hit = std::any_of(entry.signatures.begin(), entry.signatures.end(),
                           [&](SignatureBytes signature) {
                             // The size test must stay: slots that an entry does not use have size
                             // 0, and an empty slice equals an empty signature, so without it an
                             // entry with a spare slot would match any file. For a real signature
                             // the slice starts at the entry's offset; offset 8 with 4 bytes
                             // compares bytes 8 to 11 of the head.
                             return signature.size != 0 &&
                                    head.substr(entry.offset, signature.size) == signature.view();
                           });
    // The pointer refers to the static table, not to a copy, so the result outlives both this call
    // and the head that was passed in. Callers must not delete it.
    if (hit) matches.push_back(&entry);
  }
  // Empty both when the head was too short and when nothing matched; the caller cannot tell the
  // two apart from the result.
  return matches;
}

}  // namespace zoze
