// Renders octets as array-expression text in one pass over a buffer made at its final size.
#include "src/byte_array.hpp"

namespace x690 {

CharBuffer render_byte_array(const ByteBuffer& octets) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  CharBuffer text;
  char* out = text.extend(6 * octets.size() + 2);
  *out++ = '[';
  for (const std::uint8_t octet : octets) {
    out[0] = '0';
    out[1] = 'x';
    out[2] = kHexDigits[octet >> 4];
    out[3] = kHexDigits[octet & 0xf];
    out[4] = ',';
    out[5] = ' ';
    out += 6;
  }
  *out = ']';
  return text;
}

}  // namespace x690
