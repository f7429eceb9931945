// Dotted object identifiers ("1.2.840.113549", "rel 8571.3.2") to their X.690 content octets.
//
// Pure functions: no host, no global state. They are what the unit tests and fuzzers drive.
#ifndef X690_SRC_OID_HPP_
#define X690_SRC_OID_HPP_

#include <cstdint>
#include <utility>

#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/expected.hpp"
#include "src/vocabulary/optional.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {

// One arc: an unsigned 128-bit number, portable to compilers without a native 128-bit type.
struct Arc {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

// Reads one dotted piece: Unicode White_Space at both ends is ignored, the rest must be ASCII
// decimal digits after an optional '+', with any number of leading zeros, and at most 2^128 - 1.
// Anything else ("", "+", "-1", "8 40", "1_0", "0x10", 2^128) gives nothing.
[[nodiscard]] Optional<Arc> read_arc(TextView piece) noexcept;

// Appends `arc` in base 128, most significant group first, bit 7 set on all octets but the last;
// the shortest form (0 gives 0x00, 2^128 - 1 gives nineteen octets).
void encode_base128(Arc arc, ByteBuffer& out);

enum class OidFault {
  unreadable,          // a piece is not a number
  too_few_arcs,        // an absolute identifier of one arc other than 0
  first_arcs_too_big,  // an absolute identifier starting above 2 or with a second arc above 39
};

// The text the compiler shows inside "Invalid OID(...)".
[[nodiscard]] TextView reason(OidFault fault) noexcept;

// What a readable identifier expands to: its content octets, or, for the absolute identifier of
// the single arc 0, the literal array "[0]" (which has no octets here).
class OidOctets {
 public:
  explicit OidOctets(ByteBuffer octets) noexcept : octets_(std::move(octets)) {}
  [[nodiscard]] static OidOctets lone_zero_arc() noexcept { return OidOctets(); }

  [[nodiscard]] bool is_lone_zero_arc() const noexcept { return lone_zero_arc_; }
  // Empty for the lone zero arc.
  [[nodiscard]] const ByteBuffer& octets() const noexcept { return octets_; }

 private:
  OidOctets() noexcept : lone_zero_arc_(true) {}

  ByteBuffer octets_;
  bool lone_zero_arc_ = false;
};

// Encodes the text of an identifier. Text that starts with "rel " (byte-exact) is a RELATIVE-OID:
// every arc in base 128. Otherwise the first two arcs share one octet (40 * first + second) and
// the rest follow in base 128. Every "." splits, so empty pieces ("1..2", "1.2.", "") are
// unreadable. Faults are checked in the order of OidFault; the first one found is returned.
[[nodiscard]] Expected<OidOctets, OidFault> encode_dotted(TextView text);

}  // namespace x690

#endif  // X690_SRC_OID_HPP_
