// Lexes the array text both macros expand to.
#include "src/generated_text.hpp"

#include <utility>

#include "src/byte_array.hpp"

namespace x690 {

TokenStream lex_generated(const Host& host, std::string_view text) {
  Lexed lexed = host.parse(text);
  if (lexed.error) throw HostFailure("parse", X690_LEX_ERROR, *lexed.error);
  return std::move(lexed.stream);
}

TokenStream expand_octets(const Host& host, const ByteBuffer& octets) {
  return lex_generated(host, render_byte_array(octets).view());
}

}  // namespace x690
