// Lexes the array text both macros expand to.
#include "src/generated_text.hpp"

#include "src/byte_array.hpp"

namespace x690 {

TokenStream expand_octets(const Host& host, const ByteBuffer& octets) {
  return host.parse(render_byte_array(octets).view());
}

}  // namespace x690
