// Key hashing of the template-library containers. Both are customisation
// points: the owner of a key type specialises them next to the type, e.g.
//   template <> struct ZTL_LITE_HASH<MY_KEY> { uint32_t operator()(const MY_KEY&) const; };
//   template <> struct ZTL_OPS<MY_KEY*> { static uint32_t hash(MY_KEY*); static bool equal(MY_KEY*, MY_KEY*); };
// The specialisation must be visible wherever a container of that key is used.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ztl_detail {
template <typename>
inline constexpr bool NO_HASH_FOR_KEY = false;

template <typename T>
inline constexpr bool IS_SMALL_INTEGER = std::is_integral_v<T> && sizeof(T) <= 4;
}  // namespace ztl_detail

// ---- chained containers (ZTL_HASH_LITE, ZTL_HASH_SET_LITE): bucket = hash % bucket count

template <typename K, typename = void>
struct ZTL_LITE_HASH {
  static_assert(ztl_detail::NO_HASH_FOR_KEY<K>, "specialise ZTL_LITE_HASH for this key type");
};

template <typename T>
struct ZTL_LITE_HASH<T*, void> {
  uint32_t operator()(const T* key) const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 3);
  }
};

template <typename T>
struct ZTL_LITE_HASH<T, std::enable_if_t<ztl_detail::IS_SMALL_INTEGER<T>>> {
  uint32_t operator()(T key) const { return static_cast<uint32_t>(key); }
};

// Each component is its value when not negative, else its negation moved up 16 bits.
template <>
struct ZTL_LITE_HASH<std::pair<int, int>, void> {
  static uint32_t part(int v) {
    const auto u = static_cast<uint32_t>(v);
    return v >= 0 ? u : (0u - u) << 16;
  }
  uint32_t operator()(const std::pair<int, int>& key) const {
    return part(key.first) ^ part(key.second);
  }
};

template <>
struct ZTL_LITE_HASH<std::string, void> {
  uint32_t operator()(const std::string& key) const {
    uint32_t h = 0;
    for (char c : key)
      h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(static_cast<signed char>(c));
    return h;
  }
};

// ---- open addressing (ZTL::DENSE_HASH): slot = hash & (capacity - 1)

template <typename K, typename = void>
struct ZTL_OPS {
  static_assert(ztl_detail::NO_HASH_FOR_KEY<K>, "specialise ZTL_OPS for this key type");
};

template <typename T>
struct ZTL_OPS<T*, void> {
  static uint32_t hash(const T* key) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 3) * 37u;
  }
  static bool equal(const T* a, const T* b) { return a == b; }
};

template <typename T>
struct ZTL_OPS<T, std::enable_if_t<ztl_detail::IS_SMALL_INTEGER<T>>> {
  static uint32_t hash(T key) { return static_cast<uint32_t>(key) * 37u; }
  static bool equal(T a, T b) { return a == b; }
};

// Tuples of integers and enumerations: hash_combine over the elements in order.
template <typename... TS>
struct ZTL_OPS<std::tuple<TS...>, void> {
  static_assert(((std::is_integral_v<TS> || std::is_enum_v<TS>) && ...),
                "tuple keys hold integers and enumerations");
  static uint32_t hash(const std::tuple<TS...>& key) {
    uint32_t seed = 0;
    std::apply(
        [&seed](const TS&... element) {
          ((seed ^= static_cast<uint32_t>(element) + 0x9e3779b9u + (seed << 6) + (seed >> 2)), ...);
        },
        key);
    return seed * 37u;
  }
  static bool equal(const std::tuple<TS...>& a, const std::tuple<TS...>& b) { return a == b; }
};
