#pragma once
// Little- and big-endian integers read from and written to byte buffers, whatever the byte order
// of the machine: file formats and packets fix their own order, so binary code states it here
// instead of assembling bytes by hand. Each access copies the bytes (no alignment is needed) and
// compiles to a single load or store, plus a byte swap where the orders differ.

#include <bit>
#include <cstdint>
#include <cstring>

namespace zoze {
namespace byteorder_detail {

template <class T>
constexpr T swapped(T value) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
}

template <class T, std::endian kOrder>
inline T load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native != kOrder) value = swapped(value);
  return value;
}

template <class T, std::endian kOrder>
inline void store(void* at, T value) {
  if constexpr (std::endian::native != kOrder) value = swapped(value);
  std::memcpy(at, &value, sizeof value);
}

}  // namespace byteorder_detail

/// The little-endian integer in the 2, 4 or 8 bytes at `at`.
inline uint16_t loadLE16(const void* at) {
  return byteorder_detail::load<uint16_t, std::endian::little>(at);
}
inline uint32_t loadLE32(const void* at) {
  return byteorder_detail::load<uint32_t, std::endian::little>(at);
}
inline uint64_t loadLE64(const void* at) {
  return byteorder_detail::load<uint64_t, std::endian::little>(at);
}

/// The big-endian (network order) integer in the 2, 4 or 8 bytes at `at`.
inline uint16_t loadBE16(const void* at) {
  return byteorder_detail::load<uint16_t, std::endian::big>(at);
}
inline uint32_t loadBE32(const void* at) {
  return byteorder_detail::load<uint32_t, std::endian::big>(at);
}
inline uint64_t loadBE64(const void* at) {
  return byteorder_detail::load<uint64_t, std::endian::big>(at);
}

/// The little-endian integer in the first `count` (0 to 4) bytes at `at`, for fields of odd width.
inline uint32_t loadLE(const void* at, unsigned count) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  return value;
}

/// Writes `value` as a little-endian integer of 2, 4 or 8 bytes at `at`.
inline void storeLE16(void* at, uint16_t value) {
  byteorder_detail::store<uint16_t, std::endian::little>(at, value);
}
inline void storeLE32(void* at, uint32_t value) {
  byteorder_detail::store<uint32_t, std::endian::little>(at, value);
}
inline void storeLE64(void* at, uint64_t value) {
  byteorder_detail::store<uint64_t, std::endian::little>(at, value);
}

/// Writes `value` as a big-endian (network order) integer of 2, 4 or 8 bytes at `at`.
inline void storeBE16(void* at, uint16_t value) {
  byteorder_detail::store<uint16_t, std::endian::big>(at, value);
}
inline void storeBE32(void* at, uint32_t value) {
  byteorder_detail::store<uint32_t, std::endian::big>(at, value);
}
inline void storeBE64(void* at, uint64_t value) {
  byteorder_detail::store<uint64_t, std::endian::big>(at, value);
}

}  // namespace zoze
