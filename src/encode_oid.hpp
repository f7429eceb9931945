// encode_oid!: the content octets of a dotted OBJECT IDENTIFIER, or of a RELATIVE-OID after `rel`.
#ifndef X690_SRC_ENCODE_OID_HPP_
#define X690_SRC_ENCODE_OID_HPP_

#include "host/host.hpp"

namespace x690 {

// Consumes the invocation's input and returns the expansion: the array of the identifier's
// octets (see encode_dotted), or the compile error "Invalid OID(<reason>)" at the invocation.
// A failing host operation throws HostFailure.
[[nodiscard]] TokenStream encode_oid(const Host& host, TokenStream input);

}  // namespace x690

#endif  // X690_SRC_ENCODE_OID_HPP_
