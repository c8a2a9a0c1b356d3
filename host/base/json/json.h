// JSON value tree: null, boolean, number, string, array and object. Object
// members keep their insertion order; writers walk the tree with a
// json::ConstVisitor.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
class Object;
class Array;

// Null is the variant's first alternative, so a default-constructed Value is null, and all nulls
// compare equal.
struct Null {
  bool operator==(const Null&) const = default;
};

// One pure visit per value kind.
class ConstVisitor {
 public:
  virtual ~ConstVisitor() = default;
  virtual void visit_null() = 0;
  virtual void visit_boolean(bool value) = 0;
  virtual void visit_string(const std::string& value) = 0;
  virtual void visit_number(double value) = 0;
  // Receives the whole object; walking its members is left to the visitor.
  virtual void visit_object(const Object& value) = 0;
  virtual void visit_array(const Array& value) = 0;
};

// Declared ahead so that Object can hold a vector of Member before Member, which holds a complete
// Value, is defined.
struct Member;

// Members in insertion order; names are unique.
class Object {
 public:
  // The member's value, appended as null when the name is new.
  Value& operator[](const std::string& name);
  // Null when the name is absent; unlike operator[], it never adds a member.
  const Value* find(const std::string& name) const;
  const std::vector<Member>& members() const { return m_members; }
  size_t size() const { return m_members.size(); }
  bool empty() const { return m_members.empty(); }
  bool operator==(const Object&) const;

 private:
  // Names stay unique because operator[] is the only way to add a member, and it reuses an
  // existing name.
  std::vector<Member> m_members;
};

class Array {
 public:
  void push_back(Value value);
  // Bounds-checked through at(): an index at or past size() throws std::out_of_range.
  const Value& operator[](size_t index) const;
  const std::vector<Value>& elements() const { return m_elements; }
  size_t size() const { return m_elements.size(); }
  bool empty() const { return m_elements.empty(); }
  bool operator==(const Array&) const;

 private:
  std::vector<Value> m_elements;
};

class Value {
 public:
  Value() = default;
  Value(Null) {}
  // Maps nullptr to a null value rather than letting it reach the pointer or bool constructors.
  Value(std::nullptr_t) {}
  Value(bool value) : m_value(value) {}
  // Every integer and floating type is stored as a double, so Value(3) == Value(3.0). bool is
  // excluded because it also satisfies std::integral and has its own alternative.
  template <typename T>
    requires(std::integral<T> || std::floating_point<T>) && (!std::same_as<T, bool>)
  Value(T value) : m_value(static_cast<double>(value)) {}
  // Without this overload a string literal would pick Value(bool), because the pointer-to-bool
  // standard conversion beats the user-defined conversion to std::string.
  Value(const char* value) : m_value(std::string(value)) {}
  Value(std::string value) : m_value(std::move(value)) {}
  Value(Object value) : m_value(std::move(value)) {}
  Value(Array value) : m_value(std::move(value)) {}

  bool is_null() const { return std::holds_alternative<Null>(m_value); }
  bool is_boolean() const { return std::holds_alternative<bool>(m_value); }
  bool is_number() const { return std::holds_alternative<double>(m_value); }
  bool is_string() const { return std::holds_alternative<std::string>(m_value); }
  bool is_object() const { return std::holds_alternative<Object>(m_value); }
  bool is_array() const { return std::holds_alternative<Array>(m_value); }

  // Accessors of the wrong kind throw std::bad_variant_access.
  bool as_boolean() const { return std::get<bool>(m_value); }
  double as_number() const { return std::get<double>(m_value); }
  const std::string& as_string() const { return std::get<std::string>(m_value); }
  const Object& as_object() const { return std::get<Object>(m_value); }
  Object& as_object() { return std::get<Object>(m_value); }
  const Array& as_array() const { return std::get<Array>(m_value); }
  Array& as_array() { return std::get<Array>(m_value); }

  void accept(ConstVisitor& visitor) const;
  // Compares the variants: values of different kinds are unequal, numbers compare as doubles, and
  // objects compare member by member in order.
  bool operator==(const Value&) const = default;

 private:
  std::variant<Null, bool, double, std::string, Object, Array> m_value;
};

// Defined after Value because it holds one by value.
struct Member {
  std::string name;
  Value value;
  bool operator==(const Member&) const = default;
};

}  // namespace json
