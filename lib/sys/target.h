/*
 * Picks two string constants, operating system and architecture, from macros the compiler
 * predefines. A target that matches no branch stops the build, so code that includes this can rely
 * on both being defined.
 */
#pragma once
// The build target's operating-system and architecture names, in Go's spelling, fixed when the
// program is compiled.

namespace zoze {

#if defined(__linux__)
inline constexpr const char* kTargetOS = "linux";
#elif defined(__APPLE__)
inline constexpr const char* kTargetOS = "darwin";
#elif defined(__FreeBSD__)
inline constexpr const char* kTargetOS = "freebsd";
#else
#error "unsupported target operating system"
#endif

#if defined(__x86_64__)
inline constexpr const char* kTargetArch = "amd64";
#elif defined(__i386__)
inline constexpr const char* kTargetArch = "386";
#elif defined(__aarch64__)
inline constexpr const char* kTargetArch = "arm64";
#elif defined(__arm__)
inline constexpr const char* kTargetArch = "arm";
#elif defined(__mips__) && defined(__mips64) && defined(__MIPSEL__)
// The MIPS tests run from most to least specific, because each variant also defines __mips__:
// tested first, that macro alone would name a 64-bit little-endian target "mips".
inline constexpr const char* kTargetArch = "mips64le";
#elif defined(__mips__) && defined(__mips64)
inline constexpr const char* kTargetArch = "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
inline constexpr const char* kTargetArch = "mipsle";
#elif defined(__mips__)
inline constexpr const char* kTargetArch = "mips";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr const char* kTargetArch = "ppc64le";
#elif defined(__powerpc64__)
// Reached only when the byte order is not little-endian, as the branch above takes that case.
inline constexpr const char* kTargetArch = "ppc64";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* kTargetArch = "riscv64";
#elif defined(__s390x__)
inline constexpr const char* kTargetArch = "s390x";
#else
#error "unsupported target architecture"
#endif

}  // namespace zoze
