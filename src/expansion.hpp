// The two ways an expansion ends: the array text lexed into tokens, or a compile error placed at
// the source of the fault.
#ifndef X690_SRC_EXPANSION_HPP_
#define X690_SRC_EXPANSION_HPP_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host.hpp"

namespace x690 {

struct SpanRange {
  Span start;
  Span end;
};

// A fault in the macro's input: what the user is told, and where.
struct ExpansionError {
  std::string message;
  SpanRange span;

  [[nodiscard]] static ExpansionError at(Span span, std::string message) {
    return ExpansionError{std::move(message), SpanRange{span, span}};
  }
};

template <class T>
using Expected = std::variant<T, ExpansionError>;

// `::core::compile_error!{"message"}`: the path and `!` at the start span, the braces and the
// string literal at the end span.
[[nodiscard]] TokenStream to_compile_error(const Host& host, const ExpansionError& error);

// The compile error "Invalid OID(<reason>)" at the invocation.
[[nodiscard]] TokenStream create_error(const Host& host, std::string_view reason);

// Lexes text this library generated. The host refusing it is an internal failure, reported as a
// failed expansion with the text an unwrapped lexing result would panic with.
[[nodiscard]] TokenStream lex_generated(const Host& host, std::string_view text);

// The array expression holding `octets`.
[[nodiscard]] TokenStream expand_octets(const Host& host, const std::vector<std::uint8_t>& octets);

}  // namespace x690

#endif  // X690_SRC_EXPANSION_HPP_
