// A forward iterator over device-graph objects that owns a polymorphic
// implementation. The module instantiates the destructors it needs itself.
#pragma once

#include <cstddef>
#include <utility>

class DYGR_BLK_PHYSICAL_IMPLEMENTATION;
class DYGR_BLK_PORT_INFO;
class DYGR_BLK_SUBBLOCK_INFO;
class DYGR_BLK_TYPE_INFO;
class DYGR_PLACE_BLOCK;

template <typename T>
class DYGR_FORWARD_ITERATOR_IMPL {
 public:
  virtual ~DYGR_FORWARD_ITERATOR_IMPL() = default;
  virtual bool at_end() const = 0;
  virtual T current() const = 0;
  virtual void advance() = 0;
};

template <typename T>
class DYGR_FORWARD_ITERATOR {
 public:
  DYGR_FORWARD_ITERATOR() = default;  // the end
  explicit DYGR_FORWARD_ITERATOR(DYGR_FORWARD_ITERATOR_IMPL<T>* impl) : m_impl(impl) {}
  DYGR_FORWARD_ITERATOR(DYGR_FORWARD_ITERATOR&& other) noexcept
      : m_impl(std::exchange(other.m_impl, nullptr)) {}
  DYGR_FORWARD_ITERATOR& operator=(DYGR_FORWARD_ITERATOR&& other) noexcept {
    std::swap(m_impl, other.m_impl);
    return *this;
  }
  DYGR_FORWARD_ITERATOR(const DYGR_FORWARD_ITERATOR&) = delete;
  DYGR_FORWARD_ITERATOR& operator=(const DYGR_FORWARD_ITERATOR&) = delete;
  ~DYGR_FORWARD_ITERATOR();

  bool at_end() const { return !m_impl || m_impl->at_end(); }
  T operator*() const { return m_impl->current(); }
  DYGR_FORWARD_ITERATOR& operator++() {
    m_impl->advance();
    return *this;
  }
  // Iterators compare equal only when both are at the end.
  bool operator==(const DYGR_FORWARD_ITERATOR& other) const { return at_end() && other.at_end(); }

 private:
  DYGR_FORWARD_ITERATOR_IMPL<T>* m_impl = nullptr;
};

template <typename T>
DYGR_FORWARD_ITERATOR<T>::~DYGR_FORWARD_ITERATOR() {
  delete m_impl;
}
