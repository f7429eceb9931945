// Lexes the array text both macros expand to.
#include "src/generated_text.hpp"

#include "src/byte_array.hpp"

namespace x690 {

TokenStream lex_generated(const Host& host, TextView text) { return host.parse(text); }

TokenStream expand_octets(const Host& host, const ByteBuffer& octets) {
  return lex_generated(host, render_byte_array(octets).view());
}

}  // namespace x690
