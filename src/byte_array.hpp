// Octets as the array expression both macros expand to: "[0x2a, 0x86, ]".
#ifndef X690_SRC_BYTE_ARRAY_HPP_
#define X690_SRC_BYTE_ARRAY_HPP_

#include "src/vocabulary/buffer.hpp"

namespace x690 {

// "[" then "0xhh, " for every octet (two lower-case hex digits) then "]"; "[]" for no octets.
// Every entry keeps its trailing ", " so that the text is exactly 6 * n + 2 characters.
[[nodiscard]] CharBuffer render_byte_array(const ByteBuffer& octets);

}  // namespace x690

#endif  // X690_SRC_BYTE_ARRAY_HPP_
