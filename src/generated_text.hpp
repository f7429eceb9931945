// The array expression both macros expand to, lexed by the host from the text this library writes.
#ifndef X690_SRC_GENERATED_TEXT_HPP_
#define X690_SRC_GENERATED_TEXT_HPP_

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"

namespace x690 {

// The array expression holding `octets`. The host refusing its text is an internal failure: it
// throws HostFailure with X690_LEX_ERROR and the lexer's message, which the entry points report
// as a failed expansion with the text an unwrapped lexing result would panic with.
[[nodiscard]] TokenStream expand_octets(const Host& host, const ByteBuffer& octets);

}  // namespace x690

#endif  // X690_SRC_GENERATED_TEXT_HPP_
