// A view of text owned elsewhere: a pointer and a length, the part of std::string_view the core
// needs. Text is bytes, never NUL-terminated, as the host's x690_str carries it.
#ifndef X690_SRC_VOCABULARY_TEXT_VIEW_HPP_
#define X690_SRC_VOCABULARY_TEXT_VIEW_HPP_

#include <cstddef>

namespace x690 {

class TextView {
 public:
  // What find() returns when it finds nothing, and substr()'s "to the end".
  static constexpr std::size_t npos = ~std::size_t{0};

  constexpr TextView() noexcept = default;
  constexpr TextView(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  // The text up to the first NUL, such as a string literal's.
  constexpr TextView(const char* text) noexcept : data_(text), size_(length_of(text)) {}

  [[nodiscard]] constexpr const char* data() const noexcept { return data_; }
  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
  [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] constexpr const char* begin() const noexcept { return data_; }
  [[nodiscard]] constexpr const char* end() const noexcept { return data_ + size_; }
  // Require index < size(), and a non-empty text for front().
  [[nodiscard]] constexpr char operator[](std::size_t index) const noexcept { return data_[index]; }
  [[nodiscard]] constexpr char front() const noexcept { return data_[0]; }

  // Requires count <= size().
  constexpr void remove_prefix(std::size_t count) noexcept {
    data_ += count;
    size_ -= count;
  }
  // At most `count` characters from `pos`; requires pos <= size().
  [[nodiscard]] constexpr TextView substr(std::size_t pos,
                                          std::size_t count = npos) const noexcept {
    const std::size_t rest = size_ - pos;
    return TextView(data_ + pos, count < rest ? count : rest);
  }
  // The position of the first `c` at or after `pos`, or npos.
  [[nodiscard]] constexpr std::size_t find(char c, std::size_t pos = 0) const noexcept {
    for (std::size_t i = pos; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }

  friend constexpr bool operator==(TextView a, TextView b) noexcept {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }
  friend constexpr bool operator!=(TextView a, TextView b) noexcept { return !(a == b); }

 private:
  // A loop rather than std::strlen, which is not constexpr; compilers fold it for a literal.
  static constexpr std::size_t length_of(const char* text) noexcept {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace x690

#endif  // X690_SRC_VOCABULARY_TEXT_VIEW_HPP_
