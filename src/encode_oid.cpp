// encode_oid!: the invocation's tokens rendered to text, then read as a dotted identifier.
#include <utility>

#include "expanders.hpp"
#include "expansion.hpp"
#include "oid.hpp"

namespace x690 {

TokenStream encode_oid(const Host& host, TokenStream input) {
  OidEncoding encoding = encode_dotted(host.render(input));
  input = TokenStream();
  if (auto* octets = std::get_if<std::vector<std::uint8_t>>(&encoding)) {
    return expand_octets(host, *octets);
  }
  if (std::holds_alternative<LoneZeroArc>(encoding)) return lex_generated(host, "[0]");
  return create_error(host, reason(std::get<OidFault>(encoding)));
}

}  // namespace x690
