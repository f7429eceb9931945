// Builds the compile-error invocation with the host's token constructors.
#include "src/expansion_error.hpp"

namespace x690 {

TokenStream to_compile_error(const Host& host, const ExpansionError& error) {
  const Span start = error.span.start;
  const Span end = error.span.end;
  // Built apart from the outer tokens because the brace group takes its contents as a finished
  // stream.
  TokenTree message[] = {host.string_literal(error.message.view(), end)};
  // Each `::` is two colon tokens, the first joint to the second; the leading pair makes the path
  // absolute, whatever the caller has named `core`.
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

}  // namespace x690
