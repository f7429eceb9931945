// The two ways an expansion ends: the array text lexed into tokens, or a compile error placed at
// the source of the fault.
#ifndef X690_SRC_EXPANSION_HPP_
#define X690_SRC_EXPANSION_HPP_

#include <string_view>
#include <utility>

#include "host/host.hpp"
#include "src/buffer.hpp"

namespace x690 {

struct SpanRange {
  Span start;
  Span end;
};

// A fault in the macro's input: what the user is told, and where.
struct ExpansionError {
  CharBuffer message;
  SpanRange span;

  [[nodiscard]] static ExpansionError at(Span span, std::string_view message) {
    return ExpansionError{CharBuffer(message.data(), message.size()), SpanRange{span, span}};
  }
};

// A value, or the fault that stopped it from being made.
template <class T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)), has_value_(true) {}  // NOLINT: implicit
  Expected(ExpansionError error) : error_(std::move(error)) {}       // NOLINT: implicit

  [[nodiscard]] bool has_value() const noexcept { return has_value_; }
  // Requires has_value().
  [[nodiscard]] T& value() noexcept { return value_; }
  // Requires !has_value().
  [[nodiscard]] const ExpansionError& error() const noexcept { return error_; }

 private:
  T value_{};
  ExpansionError error_;
  bool has_value_ = false;
};

// `::core::compile_error!{"message"}`: the path and `!` at the start span, the braces and the
// string literal at the end span.
[[nodiscard]] TokenStream to_compile_error(const Host& host, const ExpansionError& error);

// The compile error "Invalid OID(<reason>)" at the invocation.
[[nodiscard]] TokenStream create_error(const Host& host, std::string_view reason);

// Lexes text this library generated. The host refusing it is an internal failure, reported as a
// failed expansion with the text an unwrapped lexing result would panic with.
[[nodiscard]] TokenStream lex_generated(const Host& host, std::string_view text);

// The array expression holding `octets`.
[[nodiscard]] TokenStream expand_octets(const Host& host, const ByteBuffer& octets);

}  // namespace x690

#endif  // X690_SRC_EXPANSION_HPP_
