// Text this library writes, lexed by the host into the expansion.
#ifndef X690_SRC_GENERATED_TEXT_HPP_
#define X690_SRC_GENERATED_TEXT_HPP_

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {

// Lexes `text`, which this library generated. The host refusing it is an internal failure: it
// throws HostFailure with X690_LEX_ERROR and the lexer's message, which the entry points report
// as a failed expansion with the text an unwrapped lexing result would panic with.
[[nodiscard]] TokenStream lex_generated(const Host& host, TextView text);

// The array expression holding `octets`.
[[nodiscard]] TokenStream expand_octets(const Host& host, const ByteBuffer& octets);

}  // namespace x690

#endif  // X690_SRC_GENERATED_TEXT_HPP_
