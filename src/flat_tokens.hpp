// Reading a token stream front to back with invisible groups stepped through, at any depth.
#ifndef X690_SRC_FLAT_TOKENS_HPP_
#define X690_SRC_FLAT_TOKENS_HPP_

#include <cstddef>

#include "host/host.hpp"
#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/optional.hpp"

namespace x690 {

// The tokens of a stream with invisible groups stepped into and out of as if their delimiters
// were absent; empty ones vanish. A delimited group is one token unless the reader enters it.
// Each token is asked of the host once. An explicit stack rather than recursion: forwarding
// through macros can nest groups deeply.
class FlatTokens {
 public:
  FlatTokens(const Host& host, TokenStream stream);

  struct Next {
    Token token;
    // The opening span of the outermost invisible group entered on the way to `token`, if any.
    Optional<Span> entered_through;
  };

  // The next token, or nothing once every token has been read.
  [[nodiscard]] Optional<Next> next();

  // Reads the contents of a delimited group that next() returned before the tokens after it.
  void enter(TokenStream contents);

  // How many of the groups passed to enter() are still being read: once it drops, the tokens
  // of those groups are exhausted.
  [[nodiscard]] std::size_t depth() const noexcept { return entered_; }

 private:
  struct Frame {
    Cursor cursor;
    Optional<Span> invisible_opening;  // set for an invisible group
    bool entered;                      // a delimited group passed to enter()
  };

  const Host& host_;
  Buffer<Frame> frames_;
  std::size_t entered_ = 0;
};

}  // namespace x690

#endif  // X690_SRC_FLAT_TOKENS_HPP_
