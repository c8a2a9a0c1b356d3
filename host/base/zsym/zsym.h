// Interned symbols: a (namespace, name) pair held as a small id, so symbols
// compare and hash as integers and their text lives once per process.
//
// Namespaces in use: 4 atom metadata names and values, 8 input ports,
// 9 output ports. Interned symbols are never forgotten: a symbol held in a
// static stays valid for the life of the process.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class ZSYM {
 public:
  enum : int {
    METADATA_NAMESPACE = 4,
    INPUT_PORT_NAMESPACE = 8,
    OUTPUT_PORT_NAMESPACE = 9,
    DEV_ELEMENT_NAMESPACE = 10,
  };

  ZSYM() = default;  // the null symbol

  // The symbol of `name` in `name_space` (> 0), created on first use.
  static ZSYM use(int name_space, std::string_view name);
  // Printable name of a namespace ("INPUT_PORT", ...; "NAMESPACE_<n>" otherwise).
  static std::string get_namespace_name(int name_space);

  bool is_null() const { return m_id == 0; }
  uint32_t get_id() const { return m_id; }
  // 0 for the null symbol.
  int get_namespace() const;
  // The name alone; "" for the null symbol. The text lives as long as the process.
  const char* cname() const;
  // "<namespace name>::<name>"; "" for the null symbol.
  std::string get_full_name() const;

  friend bool operator==(ZSYM a, ZSYM b) = default;
  friend std::strong_ordering operator<=>(ZSYM a, ZSYM b) = default;

 private:
  explicit ZSYM(uint32_t id) : m_id(id) {}
  uint32_t m_id = 0;
};

template <>
struct std::hash<ZSYM> {
  size_t operator()(ZSYM symbol) const noexcept { return symbol.get_id(); }
};
