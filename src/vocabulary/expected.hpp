// A value, or the first fault that stopped it from being made.
#ifndef X690_SRC_VOCABULARY_EXPECTED_HPP_
#define X690_SRC_VOCABULARY_EXPECTED_HPP_

#include <new>
#include <type_traits>
#include <utility>

namespace x690 {

// Holds exactly one of a `T` and an `E`: never both, never neither. Readers return it so that a
// fault cannot be mistaken for a value, and only the first fault is kept.
template <class T, class E>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<T, E>, "a value must tell itself apart from a fault");

 public:
  // Implicit, so that a reader can `return value;` or `return fault;`.
  Expected(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : has_value_(true) {
    new (&value_) T(std::move(value));
  }
  Expected(E error) noexcept(std::is_nothrow_move_constructible_v<E>) : has_value_(false) {
    new (&error_) E(std::move(error));
  }
  Expected(Expected&& other) noexcept(std::conjunction_v<std::is_nothrow_move_constructible<T>,
                                                         std::is_nothrow_move_constructible<E>>)
      : has_value_(other.has_value_) {
    if (has_value_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) E(std::move(other.error_));
    }
  }
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;
  Expected& operator=(Expected&&) = delete;
  ~Expected() {
    if (has_value_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  [[nodiscard]] bool has_value() const noexcept { return has_value_; }
  // Requires has_value().
  [[nodiscard]] T& value() noexcept { return value_; }
  [[nodiscard]] const T& value() const noexcept { return value_; }
  // Requires !has_value().
  [[nodiscard]] const E& error() const noexcept { return error_; }

 private:
  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

}  // namespace x690

#endif  // X690_SRC_VOCABULARY_EXPECTED_HPP_
