// A growable array: the part of std::vector and std::string the core needs, over operator new,
// so that an allocation failure throws std::bad_alloc as the standard containers would.
#ifndef X690_SRC_VOCABULARY_BUFFER_HPP_
#define X690_SRC_VOCABULARY_BUFFER_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "src/vocabulary/text_view.hpp"

namespace x690 {

template <class T>
class Buffer {
  static_assert(std::is_nothrow_move_constructible_v<T>, "growing moves the elements");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Buffer() noexcept = default;
  Buffer(const T* values, std::size_t count) { append(values, count); }
  Buffer(const Buffer& other) : Buffer(other.data_, other.size_) {}
  Buffer(Buffer&& other) noexcept { take(other); }
  // By value: a copy is made, or the elements moved, before this buffer lets go of its own.
  Buffer& operator=(Buffer other) noexcept {
    release();
    take(other);
    return *this;
  }
  ~Buffer() { release(); }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] T* data() noexcept { return data_; }
  [[nodiscard]] const T* data() const noexcept { return data_; }
  [[nodiscard]] T* begin() noexcept { return data_; }
  [[nodiscard]] T* end() noexcept { return data_ + size_; }
  [[nodiscard]] const T* begin() const noexcept { return data_; }
  [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
  // Requires index < size(), and a non-empty buffer for back().
  [[nodiscard]] T& operator[](std::size_t index) noexcept { return data_[index]; }
  [[nodiscard]] const T& operator[](std::size_t index) const noexcept { return data_[index]; }
  [[nodiscard]] T& back() noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t capacity);

  void push_back(T value) {
    if (size_ == capacity_) grow(1);
    new (data_ + size_) T(std::move(value));
    ++size_;
  }

  void pop_back() noexcept { data_[--size_].~T(); }

  void clear() noexcept {
    while (size_ > 0) pop_back();
  }

  // `values` must not point into this buffer.
  Buffer& append(const T* values, std::size_t count) {
    if (count > capacity_ - size_) grow(count);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
      size_ += count;
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        new (data_ + size_) T(values[i]);
        ++size_;
      }
    }
    return *this;
  }

  // Text, for a buffer of char.
  Buffer& append(TextView text) {
    static_assert(std::is_same_v<T, char>, "only a buffer of char holds text");
    return append(text.data(), text.size());
  }
  [[nodiscard]] TextView view() const noexcept {
    static_assert(std::is_same_v<T, char>, "only a buffer of char holds text");
    return TextView(data_, size_);
  }

  // Adds `count` value-initialized elements and returns the first, for writing them in place.
  [[nodiscard]] T* extend(std::size_t count) {
    // grow() refuses this count too, but out of line: refused here as well, GCC sees that no count
    // beyond memory reaches the memset below and does not warn of one (-Wstringop-overflow).
    if (count > kMaxSize) throw std::bad_alloc();
    if (count > capacity_ - size_) grow(count);
    T* first = data_ + size_;
    if constexpr (std::is_trivially_default_constructible_v<T>) {
      if (count != 0) std::memset(static_cast<void*>(first), 0, count * sizeof(T));
      size_ += count;
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        new (data_ + size_) T();
        ++size_;
      }
    }
    return first;
  }

  friend bool operator==(const Buffer& a, const Buffer& b) noexcept {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }
  friend bool operator!=(const Buffer& a, const Buffer& b) noexcept { return !(a == b); }

 private:
  // As for the standard containers: any larger and end() - begin() would overflow.
  static constexpr std::size_t kMaxSize = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T);

  // Room for `more` elements beyond size(): at least double, so appending is amortized O(1).
  void grow(std::size_t more);

  // Holds what `other` held, and leaves it empty; requires this buffer to hold nothing.
  void take(Buffer& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  void release() noexcept {
    clear();
    ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The slow paths, defined out of the class so that they are not implicitly inline: every call
// site that may grow the buffer calls the one copy of each.
template <class T>
void Buffer<T>::grow(std::size_t more) {
  if (more > kMaxSize - size_) throw std::bad_alloc();
  const std::size_t needed = size_ + more;
  const std::size_t doubled = capacity_ > kMaxSize / 2 ? kMaxSize : capacity_ * 2;
  reserve(needed > doubled ? needed : doubled);
}

template <class T>
void Buffer<T>::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity > kMaxSize) throw std::bad_alloc();
  T* grown = static_cast<T*>(::operator new(capacity * sizeof(T)));
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
  } else {
    for (std::size_t i = 0; i < size_; ++i) {
      new (grown + i) T(std::move(data_[i]));
      data_[i].~T();
    }
  }
  ::operator delete(data_);
  data_ = grown;
  capacity_ = capacity;
}

using ByteBuffer = Buffer<std::uint8_t>;
using CharBuffer = Buffer<char>;

}  // namespace x690

#endif  // X690_SRC_VOCABULARY_BUFFER_HPP_
