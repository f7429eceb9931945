// The two macro expanders. Each consumes its input and returns the expansion: the encoded array,
// or a compile error when the input is at fault. Failures of the host throw HostFailure.
#ifndef X690_SRC_EXPANDERS_HPP_
#define X690_SRC_EXPANDERS_HPP_

#include "host/host.hpp"

namespace x690 {

// The content octets of a dotted OBJECT IDENTIFIER, or of a RELATIVE-OID after `rel`.
[[nodiscard]] TokenStream encode_oid(const Host& host, TokenStream input);

// The big-endian octets of one integer literal, in any radix and with any suffix.
[[nodiscard]] TokenStream encode_int(const Host& host, TokenStream input);

}  // namespace x690

#endif  // X690_SRC_EXPANDERS_HPP_
