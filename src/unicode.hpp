// UTF-8 decoding and the Unicode character classes that Rust tokens are made of.
#ifndef X690_SRC_UNICODE_HPP_
#define X690_SRC_UNICODE_HPP_

#include <cstddef>

#include "src/vocabulary/text_view.hpp"

namespace x690 {

// One decoded character. `length` is the number of bytes it takes, 1 to 4; 0 means the bytes at
// that position are not well-formed UTF-8 and `code_point` is then meaningless.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};

// Decodes the UTF-8 scalar value that starts at text[pos]; requires pos < text.size().
// Ill-formed input (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a truncated sequence, a byte that never occurs in UTF-8) gives length 0.
// Never reads past text.size().
[[nodiscard]] DecodedChar decode_utf8(TextView text, std::size_t pos) noexcept;

// Exactly the 25 Unicode White_Space code points: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. In particular U+001C..U+001F,
// U+180E, U+200B and U+FEFF are not white space.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// The XID_Start and XID_Continue properties of the Unicode version named in unicode_tables.inc.
// Values that are not code points (surrogates, above U+10FFFF) have neither.
[[nodiscard]] bool is_xid_start(char32_t c) noexcept;
[[nodiscard]] bool is_xid_continue(char32_t c) noexcept;

// Whether `c` is reserved in that version: a code point of no character yet, and not a
// noncharacter. A later version may assign it, as XID_Start or XID_Continue among others.
[[nodiscard]] bool is_reserved(char32_t c) noexcept;

// True when `text` is well-formed UTF-8 whose first character is '_' or XID_Start and every
// further character is XID_Continue, in the tables' version of Unicode or a later one: a reserved
// character counts as both, so that a suffix the compiler's newer Unicode knows is not refused.
// The empty text is not an identifier; "_" alone is one. No normalization is applied or required.
[[nodiscard]] bool is_identifier(TextView text) noexcept;

// `text` without the White_Space characters at both ends, as a view into `text`. Ill-formed
// bytes are not white space and stop the trimming at that end.
[[nodiscard]] TextView trim_white_space(TextView text) noexcept;

}  // namespace x690

#endif  // X690_SRC_UNICODE_HPP_
