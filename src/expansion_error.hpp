// A fault in a macro's input, and the compile error that reports it where it is.
#ifndef X690_SRC_EXPANSION_ERROR_HPP_
#define X690_SRC_EXPANSION_ERROR_HPP_

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {

// Where a fault is reported, from its first token to its last. Every fault these expanders find
// stands at one token (ExpansionError::at), so both ends are the same span.
struct SpanRange {
  Span start;
  Span end;
};

// What the user is told, and where.
struct ExpansionError {
  CharBuffer message;
  SpanRange span;

  [[nodiscard]] static ExpansionError at(Span span, TextView message) {
    return ExpansionError{CharBuffer(message.data(), message.size()), SpanRange{span, span}};
  }
};

// `::core::compile_error!{"message"}`: the path and `!` at the start span, the braces and the
// string literal at the end span.
[[nodiscard]] TokenStream to_compile_error(const Host& host, const ExpansionError& error);

}  // namespace x690

#endif  // X690_SRC_EXPANSION_ERROR_HPP_
