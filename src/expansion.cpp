// Builds the output streams of both expanders through the host's lexer and token constructors.
#include "src/expansion.hpp"

#include "src/byte_array.hpp"

namespace x690 {

TokenStream to_compile_error(const Host& host, const ExpansionError& error) {
  const Span start = error.span.start;
  const Span end = error.span.end;
  TokenTree message[] = {host.string_literal(error.message.view(), end)};
  // The first colon of each pair is joint so that both read as one `::`, and the leading pair
  // keeps a `core` in the caller's scope from shadowing the path.
  TokenTree tokens[] = {
      host.punct(':', Spacing::joint, start),
      host.punct(':', Spacing::alone, start),
      host.ident("core", start),
      host.punct(':', Spacing::joint, start),
      host.punct(':', Spacing::alone, start),
      host.ident("compile_error", start),
      host.punct('!', Spacing::alone, start),
      host.group(Delimiter::brace, host.stream(message), end),
  };
  return host.stream(tokens);
}

TokenStream create_error(const Host& host, std::string_view reason) {
  CharBuffer message;
  // 13 is the 12 characters of `Invalid OID(` plus the closing parenthesis, so a 5-character
  // reason reserves 18.
  message.reserve(reason.size() + 13);
  message.append("Invalid OID(").append(reason).append(")");
  return to_compile_error(host, ExpansionError::at(host.call_site(), message.view()));
}

TokenStream lex_generated(const Host& host, std::string_view text) {
  Lexed lexed = host.parse(text);
  // Tested before the stream is moved out, so refused text leaves by exception and returns no
  // stream.
  if (lexed.error) throw HostFailure("parse", X690_LEX_ERROR, *lexed.error);
  return std::move(lexed.stream);
}

TokenStream expand_octets(const Host& host, const ByteBuffer& octets) {
  // The rendered buffer is a temporary that lives until the call returns, so its view stays valid
  // during lexing.
  return lex_generated(host, render_byte_array(octets).view());
}

}  // namespace x690
