// encode_int!: the big-endian octets of one integer literal, in any radix and with any suffix.
#ifndef X690_SRC_ENCODE_INT_HPP_
#define X690_SRC_ENCODE_INT_HPP_

#include <cstdint>

#include "host/host.hpp"
#include "src/buffer.hpp"
#include "src/expansion_error.hpp"
#include "src/expected.hpp"
#include "src/integer_literal.hpp"

namespace x690 {

// Consumes the invocation's input and returns the expansion: the array of the literal's octets,
// or the compile error of the first fault (see read_integer_literal and impl_encode_int) where
// it is. A failing host operation throws HostFailure.
[[nodiscard]] TokenStream encode_int(const Host& host, TokenStream input);

// The literal's octets as an array expression. Faults at the literal's span:
// "invalid digit found in string" for a negative value, "number too large to fit in target type"
// above 18446744073709551615.
[[nodiscard]] Expected<TokenStream, ExpansionError> impl_encode_int(const Host& host,
                                                                    const IntegerLiteral& literal);

// The eight big-endian octets of `value` without the leading zero octets; none for 0. No sign
// octet is added: 128 gives {0x80}.
[[nodiscard]] ByteBuffer unsigned_octets(std::uint64_t value);

}  // namespace x690

#endif  // X690_SRC_ENCODE_INT_HPP_
