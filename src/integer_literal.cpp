// Reading the one integer literal of an encode_int! invocation over the host's tokens.
#include "src/integer_literal.hpp"

#include <utility>

#include "src/flat_tokens.hpp"
#include "src/vocabulary/optional.hpp"

namespace x690 {
namespace {

bool is_minus(const Token& token) { return token.kind == TokenKind::punct && token.punct == U'-'; }

Span expected_literal_span(const FlatTokens::Next& first) {
  if (first.entered_through) return *first.entered_through;
  if (first.token.kind == TokenKind::group) return first.token.span_open;
  return first.token.span;
}

// The value `first` starts: its own as a literal, or as `-` that of the literal after it.
Optional<IntegerValue> read_value(FlatTokens& tokens, const Token& first) {
  if (first.kind == TokenKind::literal) return read_integer_text(first.text);
  if (!is_minus(first)) return {};
  Optional<FlatTokens::Next> literal = tokens.next();
  if (!literal || literal->token.kind != TokenKind::literal) return {};
  Optional<IntegerValue> value = read_integer_text(literal->token.text);
  // Read as the text "-" and the literal's own: a literal that is itself negative makes it "--1",
  // which is no integer literal.
  if (!value || value->negative) return {};
  value->negative = true;
  return value;
}

}  // namespace

Expected<IntegerLiteral, ExpansionError> read_integer_literal(const Host& host, TokenStream input) {
  FlatTokens tokens(host, std::move(input));
  Optional<FlatTokens::Next> first = tokens.next();
  if (!first) {
    return ExpansionError::at(host.call_site(),
                              "unexpected end of input, expected integer literal");
  }

  Optional<IntegerValue> value = read_value(tokens, first->token);
  if (!value) return ExpansionError::at(expected_literal_span(*first), "expected integer literal");

  if (Optional<FlatTokens::Next> extra = tokens.next()) {
    // A group is reported as a whole: its span runs from opening to closing delimiter.
    return ExpansionError::at(extra->token.span, "unexpected token");
  }
  return IntegerLiteral{std::move(*value), first->token.span};
}

}  // namespace x690
