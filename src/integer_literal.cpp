// Reading the one integer literal of an encode_int! invocation over the host's tokens.
#include "integer_literal.hpp"

#include <optional>
#include <utility>

namespace x690 {
namespace {

constexpr char kExpectedLiteral[] = "expected integer literal";

// The tokens of a stream with invisible groups stepped into and out of, as if they were absent.
// An explicit stack rather than recursion: forwarding through macros can nest them deeply.
class FlatTokens {
 public:
  FlatTokens(const Host& host, TokenStream stream) : host_(host) {
    frames_.push_back(Frame{host.open(std::move(stream)), std::nullopt});
  }

  struct Next {
    Token token;
    // The opening span of the outermost invisible group entered on the way to `token`.
    std::optional<Span> entered_through;
  };

  [[nodiscard]] std::optional<Next> next() {
    std::size_t lowest = frames_.size();
    while (!frames_.empty()) {
      std::optional<Token> token = frames_.back().cursor.next();
      if (!token) {
        frames_.pop_back();
        if (frames_.size() < lowest) lowest = frames_.size();
        continue;
      }
      if (token->kind == TokenKind::group && token->delimiter == Delimiter::none) {
        frames_.push_back(Frame{host_.open(std::move(token->contents)), token->span_open});
        continue;
      }
      std::optional<Span> entered;
      if (lowest < frames_.size()) entered = frames_[lowest].opening;
      return Next{std::move(*token), entered};
    }
    return std::nullopt;
  }

 private:
  struct Frame {
    Cursor cursor;
    std::optional<Span> opening;
  };

  const Host& host_;
  Buffer<Frame> frames_;
};

bool is_minus(const Token& token) { return token.kind == TokenKind::punct && token.punct == U'-'; }

Span expected_literal_span(const FlatTokens::Next& first) {
  if (first.entered_through) return *first.entered_through;
  if (first.token.kind == TokenKind::group) return first.token.span_open;
  return first.token.span;
}

}  // namespace

Expected<IntegerLiteral> read_integer_literal(const Host& host, TokenStream input) {
  FlatTokens tokens(host, std::move(input));
  std::optional<FlatTokens::Next> first = tokens.next();
  if (!first) {
    return ExpansionError::at(host.call_site(),
                              "unexpected end of input, expected integer literal");
  }

  std::optional<IntegerValue> value;
  if (first->token.kind == TokenKind::literal) {
    value = read_integer_text(first->token.text);
  } else if (is_minus(first->token)) {
    std::optional<FlatTokens::Next> literal = tokens.next();
    if (literal && literal->token.kind == TokenKind::literal) {
      value = read_integer_text(literal->token.text);
      // Read as the text "-" and the literal's own: a literal that is itself negative makes it
      // "--1", which is no integer literal.
      if (value) {
        if (value->negative) {
          value.reset();
        } else {
          value->negative = true;
        }
      }
    }
  }
  if (!value) return ExpansionError::at(expected_literal_span(*first), kExpectedLiteral);

  if (std::optional<FlatTokens::Next> extra = tokens.next()) {
    // A group is reported as a whole: its span runs from opening to closing delimiter.
    return ExpansionError::at(extra->token.span, "unexpected token");
  }
  return IntegerLiteral{std::move(*value), first->token.span};
}

}  // namespace x690
