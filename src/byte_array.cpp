// Renders octets as array-expression text in one pass over a buffer made at its final size.
#include "byte_array.hpp"

namespace x690 {

std::string render_byte_array(const std::vector<std::uint8_t>& octets) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text(6 * octets.size() + 2, ' ');
  char* out = &text[0];
  *out++ = '[';
  for (const std::uint8_t octet : octets) {
    out[0] = '0';
    out[1] = 'x';
    out[2] = kHexDigits[octet >> 4];
    out[3] = kHexDigits[octet & 0xf];
    out[4] = ',';  // out[5] is already the space
    out += 6;
  }
  *out = ']';
  return text;
}

}  // namespace x690
