// Dotted object identifiers ("1.2.840.113549", "rel 8571.3.2") to their X.690 content octets.
//
// Pure functions: no host, no global state. They are what the unit tests and fuzzers drive.
#ifndef X690_SRC_OID_HPP_
#define X690_SRC_OID_HPP_

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/buffer.hpp"

namespace x690 {

// One arc: an unsigned 128-bit number, portable to compilers without a native 128-bit type.
struct Arc {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr bool operator==(Arc a, Arc b) noexcept {
    return a.high == b.high && a.low == b.low;
  }
};

// Reads one dotted piece: Unicode White_Space at both ends is ignored, the rest must be ASCII
// decimal digits after an optional '+', with any number of leading zeros, and at most 2^128 - 1.
// Anything else ("", "+", "-1", "8 40", "1_0", "0x10", 2^128) gives std::nullopt.
[[nodiscard]] std::optional<Arc> read_arc(std::string_view piece) noexcept;

// Appends `arc` in base 128, most significant group first, bit 7 set on all octets but the last;
// the shortest form (0 gives 0x00, 2^128 - 1 gives nineteen octets).
void encode_base128(Arc arc, ByteBuffer& out);

enum class OidFault {
  unreadable,          // a piece is not a number
  too_few_arcs,        // an absolute identifier of one arc other than 0
  first_arcs_too_big,  // an absolute identifier starting above 2 or with a second arc above 39
};

// The text the compiler shows inside "Invalid OID(...)".
[[nodiscard]] std::string_view reason(OidFault fault) noexcept;

// What encode_dotted found: a fault, else the lone arc 0, else the content octets.
struct OidEncoding {
  std::optional<OidFault> fault;
  // An absolute identifier of the single arc 0, which expands to the literal array "[0]".
  bool lone_zero_arc = false;
  ByteBuffer octets;  // empty unless the text was encoded
};

// Encodes the text of an identifier. Text that starts with "rel " (byte-exact) is a RELATIVE-OID:
// every arc in base 128. Otherwise the first two arcs share one octet (40 * first + second) and
// the rest follow in base 128. Every "." splits, so empty pieces ("1..2", "1.2.", "") are
// unreadable. Faults are checked in the order of OidFault; the first one found is returned.
[[nodiscard]] OidEncoding encode_dotted(std::string_view text);

}  // namespace x690

#endif  // X690_SRC_OID_HPP_
