// encode_oid!: the invocation's tokens rendered to text, then read as a dotted identifier.
#include <utility>

#include "expanders.hpp"
#include "expansion.hpp"
#include "oid.hpp"

namespace x690 {

TokenStream encode_oid(const Host& host, TokenStream input) {
  OidEncoding encoding = encode_dotted(host.render(input));
  input = TokenStream();
  if (encoding.fault) return create_error(host, reason(*encoding.fault));
  if (encoding.lone_zero_arc) return lex_generated(host, "[0]");
  return expand_octets(host, encoding.octets);
}

}  // namespace x690
