#pragma once
// File identification by leading bytes and the header dump: the workers behind `file identify`
// and `file header`.

#include <string>

namespace zoze {

/// How many leading bytes `getHeader` can reach: its window always holds this many bytes.
inline constexpr long kHeaderWindow = 512;

/// The `file identify` worker: matches the first 128 bytes of the file (no more is read) against
/// the signature database and prints the first match's extension, MIME type and category for the
/// flags set (in that order); with none of those, `best` prints the first match's category,
/// extension and MIME type; with no flag at all, three summary lines of every match's categories,
/// extensions and MIME types, each item followed by " | ". Prints "Unable to detect file type."
/// when the file is unreadable, shorter than 128 bytes or unknown. Never ends the process.
void detectFileType(const std::string& path, bool extension, bool mime, bool type, bool best);

/// The bytes [start, start + count) of the file's first 512 bytes as lower-case hexadecimal; the
/// window is zero where the file has no bytes. Problems are printed on lines of their own on
/// standard output and never returned: the open error, then the read error ("unexpected EOF" for
/// a file under 512 bytes, "EOF" for an empty one, "invalid argument" when the open failed). A
/// range outside the window (negative start or count, or start + count above 512) is refused with
/// a one-line message before anything is opened, and the result is empty. Never ends the process.
std::string getHeader(const std::string& path, long start, long count);

}  // namespace zoze
