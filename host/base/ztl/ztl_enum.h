// Enumerations of the host's databases: a translator between values and names
// per enumeration, and a typed holder used as the out-parameter of the host's
// enumerated queries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names of an enumeration's values 0..size-1, in value order.
class ZTL_ENUM_TRANSLATOR {
 public:
  explicit ZTL_ENUM_TRANSLATOR(std::vector<std::string> names);
  // "UNKNOWN" for a value outside the enumeration.
  const char* get_name(int value) const;
  // -1 for a name that is not one of the enumeration's.
  int get_value(std::string_view name) const;
  int size() const { return static_cast<int>(m_names.size()); }

 private:
  std::vector<std::string> m_names;
};

// The translator of enumeration E. The owner of E declares the specialisation
// next to the enumeration,
//   template <> const ZTL_ENUM_TRANSLATOR& ztl_get_translator<E>();
// and defines it in its source file.
template <typename E>
const ZTL_ENUM_TRANSLATOR& ztl_get_translator();

// The untyped face of ZTL_ENUM_TYPE, through which host queries fill it in.
class ZTL_ENUM_BASE {
 public:
  virtual ~ZTL_ENUM_BASE();
  virtual int get_int_value() const = 0;
  virtual void set_int_value(int value) = 0;
};

// An enumeration value, or -1 while none has been set.
template <typename E>
class ZTL_ENUM_TYPE : public ZTL_ENUM_BASE {
 public:
  ZTL_ENUM_TYPE() = default;
  explicit ZTL_ENUM_TYPE(E value) : m_value(static_cast<int>(value)) {}

  bool is_set() const { return m_value != -1; }
  E get() const { return static_cast<E>(m_value); }
  void set(E value) { m_value = static_cast<int>(value); }
  int get_int_value() const override { return m_value; }
  void set_int_value(int value) override { m_value = value; }

 private:
  int m_value = -1;
};
