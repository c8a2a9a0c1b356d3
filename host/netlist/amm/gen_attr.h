// A named attribute of objects of type OBJ: the base the atom-modification
// manager knows attributes by.
#pragma once

#include <ostream>
#include <string>

template <class OBJ>
class GEN_ATTR {
 public:
  explicit GEN_ATTR(const char* name) : m_name(name) {}
  virtual ~GEN_ATTR() = default;
  GEN_ATTR(const GEN_ATTR&) = delete;
  GEN_ATTR& operator=(const GEN_ATTR&) = delete;

  // The attribute's line for `object`.
  virtual std::ostream& print(std::ostream& out, const OBJ* object) const = 0;
  // A dense attribute holds a value for every object.
  virtual bool is_dense() const { return false; }
  // Drops the object's value.
  virtual void erase(const OBJ* object) = 0;

  const std::string& get_name() const { return m_name; }

 private:
  std::string m_name;
};
