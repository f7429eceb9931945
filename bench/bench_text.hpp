// Builds benchmark inputs of a chosen length by repeating a pattern.
#ifndef X690_BENCH_BENCH_TEXT_HPP_
#define X690_BENCH_BENCH_TEXT_HPP_

#include <cstddef>
#include <string>
#include <string_view>

namespace x690::bench {

// `head`, then `unit` as many times as fit, then `tail`: `size` characters when `unit` divides
// the room left, never more.
[[nodiscard]] inline std::string repeated(std::string_view head, std::string_view unit,
                                          std::string_view tail, std::size_t size) {
  std::string text(head);
  const std::size_t fixed = head.size() + tail.size();
  const std::size_t room = size > fixed ? size - fixed : 0;
  text.reserve(fixed + room);
  for (std::size_t n = room / unit.size(); n > 0; --n) text.append(unit);
  text.append(tail);
  return text;
}

}  // namespace x690::bench

#endif  // X690_BENCH_BENCH_TEXT_HPP_
