/*
 * Holds the out-of-line parts of the JSON value tree. Objects find members by a linear scan over a
 * vector kept in insertion order, and arrays append by move. Equality compares the member or
 * element vectors, and a value is handed to the visitor method that matches the kind it holds.
 */
#include "json/json.h"

namespace json {

// The returned reference points into m_members, so adding a new name later can reallocate the
// vector and invalidate it.
Value& Object::operator[](const std::string& name) {
  for (Member& member : m_members)
    if (member.name == name) return member.value;
  m_members.push_back(Member{name, Value()});
  return m_members.back().value;
}

const Value* Object::find(const std::string& name) const {
  for (const Member& member : m_members)
    if (member.name == name) return &member.value;
  return nullptr;
}

// Members are compared pairwise in order, so the same members inserted in a different order
// compare unequal.
bool Object::operator==(const Object& other) const { return m_members == other.m_members; }

void Array::push_back(Value value) { m_elements.push_back(std::move(value)); }

const Value& Array::operator[](size_t index) const { return m_elements.at(index); }

bool Array::operator==(const Array& other) const { return m_elements == other.m_elements; }

void Value::accept(ConstVisitor& visitor) const {
  struct DISPATCH {
    ConstVisitor& visitor;
    void operator()(const Null&) const { visitor.visit_null(); }
    void operator()(bool value) const { visitor.visit_boolean(value); }
    void operator()(double value) const { visitor.visit_number(value); }
    void operator()(const std::string& value) const { visitor.visit_string(value); }
    void operator()(const Object& value) const { visitor.visit_object(value); }
    void operator()(const Array& value) const { visitor.visit_array(value); }
  };
  // Dispatches one level only: nested members or elements reach the visitor only if visit_object
  // or visit_array calls accept on them itself.
  std::visit(DISPATCH{visitor}, m_value);
}

}  // namespace json
