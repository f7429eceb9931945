// Reading the one integer literal of an encode_int! invocation from its tokens.
#ifndef X690_SRC_INTEGER_LITERAL_HPP_
#define X690_SRC_INTEGER_LITERAL_HPP_

#include "host/host.hpp"
#include "src/expansion_error.hpp"
#include "src/integer_text.hpp"
#include "src/vocabulary/expected.hpp"

namespace x690 {

// What was read: the exact value with its suffix, and where the literal stands (for a negative
// literal written as `-` and a literal, the `-`).
struct IntegerLiteral {
  IntegerValue value;
  Span span;
};

// Reads the whole input as exactly one integer literal, stepping through invisible groups as if
// they were absent. Faults, in the order they are tested:
//   - "unexpected end of input, expected integer literal" at the invocation, for no token;
//   - "expected integer literal" at the first token (a delimited group's opening delimiter; the
//     opening of the invisible group the token was reached through, if any), for anything but an
//     integer literal or `-` followed by one;
//   - "unexpected token" at the first token after the literal (a group as a whole).
// Each token is asked of the host once, and nothing after a fault is read.
[[nodiscard]] Expected<IntegerLiteral, ExpansionError> read_integer_literal(const Host& host,
                                                                            TokenStream input);

}  // namespace x690

#endif  // X690_SRC_INTEGER_LITERAL_HPP_
