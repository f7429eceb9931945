// A value or nothing: the part of std::optional the core needs.
#ifndef X690_SRC_VOCABULARY_OPTIONAL_HPP_
#define X690_SRC_VOCABULARY_OPTIONAL_HPP_

#include <new>
#include <type_traits>
#include <utility>

namespace x690 {

// Empty when default-made, else one `T`. Moving never throws, so an Optional can be an element
// of a Buffer.
template <class T>
class [[nodiscard]] Optional {
  static_assert(std::is_nothrow_move_constructible_v<T>, "moving an Optional moves its value");

 public:
  Optional() noexcept {}
  // Implicit, so that a reader can `return value;`. Taken by reference, so that the value is
  // moved or copied into place once.
  Optional(T&& value) noexcept : has_value_(true) { new (&value_) T(std::move(value)); }
  Optional(const T& value) : has_value_(true) { new (&value_) T(value); }
  Optional(const Optional& other) : has_value_(other.has_value_) {
    if (has_value_) new (&value_) T(other.value_);
  }
  Optional(Optional&& other) noexcept : has_value_(other.has_value_) {
    if (has_value_) new (&value_) T(std::move(other.value_));
  }
  // By value: a copy is made before anything held here is destroyed.
  Optional& operator=(Optional other) noexcept {
    reset();
    if (other.has_value_) {
      new (&value_) T(std::move(other.value_));
      has_value_ = true;
    }
    return *this;
  }
  ~Optional() { reset(); }

  [[nodiscard]] bool has_value() const noexcept { return has_value_; }
  explicit operator bool() const noexcept { return has_value_; }
  // Require has_value().
  [[nodiscard]] T& operator*() noexcept { return value_; }
  [[nodiscard]] const T& operator*() const noexcept { return value_; }
  [[nodiscard]] T* operator->() noexcept { return &value_; }
  [[nodiscard]] const T* operator->() const noexcept { return &value_; }

  void reset() noexcept {
    if (has_value_) {
      value_.~T();
      has_value_ = false;
    }
  }

 private:
  union {
    T value_;
  };
  bool has_value_ = false;
};

}  // namespace x690

#endif  // X690_SRC_VOCABULARY_OPTIONAL_HPP_
