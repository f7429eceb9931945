// The invocation's tokens written out as one line of text, for encode_oid! to read.
#include "src/token_text.hpp"

#include <cstddef>
#include <utility>

#include "src/flat_tokens.hpp"
#include "src/vocabulary/optional.hpp"

namespace x690 {
namespace {

struct Delimiters {
  char opening;
  char closing;
};

// Never asked for an invisible group: the walk steps through it, writing no delimiters.
Delimiters characters_of(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::parenthesis:
      return {'(', ')'};
    case Delimiter::brace:
      return {'{', '}'};
    case Delimiter::bracket:
      return {'[', ']'};
    case Delimiter::none:
      break;
  }
  return {0, 0};
}

void append_utf8(CharBuffer& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  std::size_t count = 0;
  if (c < 0x800) {
    bytes[count++] = static_cast<char>(0xc0 | (c >> 6));
  } else if (c < 0x10000) {
    bytes[count++] = static_cast<char>(0xe0 | (c >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  } else {
    bytes[count++] = static_cast<char>(0xf0 | (c >> 18));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
  }
  bytes[count++] = static_cast<char>(0x80 | (c & 0x3f));
  text.append(bytes, count);
}

}  // namespace

CharBuffer tokens_as_text(const Host& host, TokenStream input) {
  enum class Word { none, ident, literal };
  CharBuffer text;
  // One allocation for most object identifiers.
  text.reserve(64);
  CharBuffer closings;  // of the groups entered, innermost last
  FlatTokens tokens(host, std::move(input));
  Word previous = Word::none;
  for (;;) {
    Optional<FlatTokens::Next> next = tokens.next();
    while (closings.size() > tokens.depth()) {
      text.push_back(closings.back());
      closings.pop_back();
      previous = Word::none;
    }
    if (!next) return text;
    Token& token = next->token;
    const bool word = token.kind == TokenKind::ident || token.kind == TokenKind::literal;
    if (previous == Word::ident || (previous == Word::literal && word)) text.push_back(' ');
    previous = Word::none;
    switch (token.kind) {
      case TokenKind::group: {
        // Only delimited groups come here: the walk steps through invisible ones.
        const Delimiters delimiters = characters_of(token.delimiter);
        text.push_back(delimiters.opening);
        closings.push_back(delimiters.closing);
        tokens.enter(std::move(token.contents));
        break;
      }
      case TokenKind::punct:
        append_utf8(text, token.punct);
        break;
      case TokenKind::ident:
        text.append(token.text);
        previous = Word::ident;
        break;
      case TokenKind::literal:
        text.append(token.text);
        previous = Word::literal;
        break;
    }
  }
}

}  // namespace x690
