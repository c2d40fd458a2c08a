#pragma once
// Build stamps, written by the build (cmake/write_stamps.cmake).

namespace zoze {

/// The program's version, dot-separated numbers, from the VERSION file.
extern const char* const buildVersion;
/// The build's date and time, "YYYY-MM-DDTHH:MM".
extern const char* const buildTime;
/// The source revision, 40 lower-case hexadecimal digits (zeros outside a checkout).
extern const char* const buildCommit;

}  // namespace zoze
