// Renders octets as array-expression text in one pass over a buffer reserved at its final size.
#include "byte_array.hpp"

namespace x690 {

std::string render_byte_array(const std::vector<std::uint8_t>& octets) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(6 * octets.size() + 2);
  text.push_back('[');
  for (const std::uint8_t octet : octets) {
    const char entry[6] = {'0', 'x', kHexDigits[octet >> 4], kHexDigits[octet & 0xf], ',', ' '};
    text.append(entry, sizeof entry);
  }
  text.push_back(']');
  return text;
}

}  // namespace x690
