// The invocation's tokens written out as one line of text, for encode_oid! to read.
#ifndef X690_SRC_TOKEN_TEXT_HPP_
#define X690_SRC_TOKEN_TEXT_HPP_

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"

namespace x690 {

// Consumes `input` and returns its tokens as one line of text, made from the tokens alone so that
// every host reads the same: an identifier's or literal's text as the token gives it, a punctuation
// character, a delimited group's delimiters around its contents, an invisible group's contents
// only. One space parts two tokens exactly where the first is an identifier, or the first is a
// literal and the second an identifier or a literal. So `rel 5.6` and `rel +5.6` begin with "rel ",
// a `+` written apart from its digits reads as if joined to them, and `8 40` stays two numbers. A
// failing host operation throws HostFailure.
[[nodiscard]] CharBuffer tokens_as_text(const Host& host, TokenStream input);

}  // namespace x690

#endif  // X690_SRC_TOKEN_TEXT_HPP_
