// encode_oid!: the invocation's tokens written out as text, then read as a dotted identifier.
#include "src/encode_oid.hpp"

#include <utility>

#include "host/text_view.hpp"
#include "src/buffer.hpp"
#include "src/expansion_error.hpp"
#include "src/flat_tokens.hpp"
#include "src/generated_text.hpp"
#include "src/oid.hpp"
#include "src/optional.hpp"

namespace x690 {
namespace {

struct Delimiters {
  char opening;
  char closing;
};

// Nothing for an invisible group, whose delimiters are not written.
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
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    throw HostFailure("next", "reported punctuation that is not a Unicode scalar value");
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

// The input's tokens as one line of text, made from the tokens alone so that every host reads
// the same: an identifier's or literal's text as the token gives it, a punctuation character, a
// delimited group's delimiters around its contents, an invisible group's contents only. One
// space parts two tokens exactly where the first is an identifier, or the first is a literal and
// the second an identifier or a literal. So `rel 5.6` and `rel +5.6` begin with "rel ", a `+`
// written apart from its digits reads as if joined to them, and `8 40` stays two numbers.
CharBuffer dotted_text(const Host& host, TokenStream input) {
  enum class Word { none, ident, literal };
  CharBuffer text;
  // Room for most identifiers at once: growing a character at a time would reallocate often.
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

// The compile error "Invalid OID(<reason>)" at the invocation.
TokenStream create_error(const Host& host, TextView reason) {
  CharBuffer message;
  message.reserve(reason.size() + 13);
  message.append("Invalid OID(").append(reason).append(")");
  return to_compile_error(host, ExpansionError::at(host.call_site(), message.view()));
}

}  // namespace

TokenStream encode_oid(const Host& host, TokenStream input) {
  const Expected<OidOctets, OidFault> encoding =
      encode_dotted(dotted_text(host, std::move(input)).view());
  if (!encoding.has_value()) return create_error(host, reason(encoding.error()));
  // `0` alone is read as if its missing second arc were 0, whose shared octet is 40 * 0 + 0; the
  // one identifier of a single arc that is accepted, written as the literal the README promises.
  if (encoding.value().is_lone_zero_arc()) return lex_generated(host, "[0]");
  return expand_octets(host, encoding.value().octets());
}

}  // namespace x690
