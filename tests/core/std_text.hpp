// The core's TextView to and from the standard library's text, for the suites and the fuzzers.
#ifndef X690_TESTS_CORE_STD_TEXT_HPP_
#define X690_TESTS_CORE_STD_TEXT_HPP_

#include <ostream>
#include <string_view>

#include "src/vocabulary/text_view.hpp"

namespace x690 {

[[nodiscard]] inline TextView text_view(std::string_view text) noexcept {
  return TextView(text.data(), text.size());
}

[[nodiscard]] inline std::string_view std_view(TextView text) noexcept {
  return std::string_view(text.data(), text.size());
}

// So that GoogleTest prints a TextView as the text it is rather than as its bytes.
inline std::ostream& operator<<(std::ostream& out, TextView text) { return out << std_view(text); }

}  // namespace x690

#endif  // X690_TESTS_CORE_STD_TEXT_HPP_
