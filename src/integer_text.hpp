// Reads the text of one Rust integer literal into its exact value, radix and suffix.
#ifndef X690_SRC_INTEGER_TEXT_HPP_
#define X690_SRC_INTEGER_TEXT_HPP_

#include <cstdint>

#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/expected.hpp"
#include "src/vocabulary/optional.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {

// The exact value of an integer literal as written, without any size limit.
struct IntegerValue {
  bool negative = false;
  unsigned radix = 10;  // 2, 8, 10 or 16
  // Significant digits in `radix`, most significant first, lower-case '0'-'9' 'a'-'f', no '_'
  // and no leading zeros; empty for zero.
  CharBuffer digits;
  // The identifier after the digits, possibly empty: a view into the text that was read.
  TextView suffix;
};

// Reads `text` as an integer literal; nothing when it is not one (a float, a string, ...).
// Accepted, in order:
//   - an optional '-';
//   - "0x", "0o" or "0b" (lower-case only) for radix 16, 8 or 2; otherwise the text must start
//     with an ASCII digit and the radix is 10 (leading zeros allowed);
//   - digits '0'-'9', in radix 16 also 'a'-'f' and 'A'-'F', with '_' skipped anywhere; at least
//     one digit. A '0'-'9' at or above the radix rejects the text, and so does, in radix 10, a
//     '.' or an exponent: 'e'/'E' followed by a '+' or '-', or by '_'s and digits that reach the
//     end of the text or are followed by an identifier ("1e3", "1e3u8"). An 'e'/'E' that starts
//     no exponent begins the suffix ("2e", "1ex");
//   - the rest of the text, which must be empty or an identifier (see is_identifier); every
//     identifier is accepted as the suffix, known integer type or not.
// Time is linear in text.size(); nothing is allocated but the digits.
[[nodiscard]] Optional<IntegerValue> read_integer_text(TextView text);

enum class U64Fault {
  negative,   // also -0
  malformed,  // a value read_integer_text never makes: a radix or digits out of range
  too_large,  // above 18446744073709551615
};

// The value as an unsigned 64-bit number. Faults, in the order they are tested: a negative value,
// also -0; a hand-built value whose radix is not 2, 8, 10 or 16 or whose digits are not lower-case
// digits below the radix; a value above 18446744073709551615 (however many digits).
[[nodiscard]] Expected<std::uint64_t, U64Fault> to_u64(const IntegerValue& value) noexcept;

}  // namespace x690

#endif  // X690_SRC_INTEGER_TEXT_HPP_
