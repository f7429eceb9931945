// encode_oid!: the invocation's tokens written out as text (token_text.hpp), then read as a
// dotted identifier.
#include "src/encode_oid.hpp"

#include <utility>

#include "src/expansion_error.hpp"
#include "src/generated_text.hpp"
#include "src/oid.hpp"
#include "src/token_text.hpp"
#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {
namespace {

// The compile error "Invalid OID(<reason>)" at the invocation.
TokenStream create_error(const Host& host, TextView reason) {
  CharBuffer message;
  message.append("Invalid OID(").append(reason).append(")");
  return to_compile_error(host, ExpansionError::at(host.call_site(), message.view()));
}

}  // namespace

TokenStream encode_oid(const Host& host, TokenStream input) {
  const Expected<OidOctets, OidFault> encoding =
      encode_dotted(tokens_as_text(host, std::move(input)).view());
  if (!encoding.has_value()) return create_error(host, reason(encoding.error()));
  // `0` alone, the one absolute identifier of a single arc that is accepted, expands to the
  // decimal array `[0]` the README promises rather than to byte-array text.
  if (encoding.value().is_lone_zero_arc()) return host.parse("[0]");
  return expand_octets(host, encoding.value().octets());
}

}  // namespace x690
