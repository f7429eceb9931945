// encode_int!: the big-endian octets of one integer literal, in any radix and with any suffix.
#ifndef X690_SRC_ENCODE_INT_HPP_
#define X690_SRC_ENCODE_INT_HPP_

#include <cstdint>

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"

namespace x690 {

// Consumes the invocation's input and returns the expansion: the array of the literal's octets,
// or the compile error of the first fault where it is (see read_integer_literal; a negative
// value is "invalid digit found in string", one above 18446744073709551615 "number too large to
// fit in target type", both at the literal). A failing host operation throws HostFailure.
[[nodiscard]] TokenStream encode_int(const Host& host, TokenStream input);

// The eight big-endian octets of `value` without the leading zero octets; none for 0. No sign
// octet is added: 128 gives {0x80}.
[[nodiscard]] ByteBuffer unsigned_octets(std::uint64_t value);

}  // namespace x690

#endif  // X690_SRC_ENCODE_INT_HPP_
