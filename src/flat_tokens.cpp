// Walks nested cursors on an explicit stack, invisible groups transparent.
#include "src/flat_tokens.hpp"

#include <utility>

namespace x690 {

FlatTokens::FlatTokens(const Host& host, TokenStream stream) : host_(host) {
  frames_.push_back(Frame{host.open(std::move(stream)), Optional<Span>(), false});
}

Optional<FlatTokens::Next> FlatTokens::next() {
  std::size_t lowest = frames_.size();
  while (!frames_.empty()) {
    Token token;
    if (!frames_.back().cursor.next(token)) {
      if (frames_.back().entered) --entered_;
      frames_.pop_back();
      if (frames_.size() < lowest) lowest = frames_.size();
      continue;
    }
    if (token.kind == TokenKind::group && token.delimiter == Delimiter::none) {
      frames_.push_back(Frame{host_.open(std::move(token.contents)), token.span_open, false});
      continue;
    }
    // The frames from `lowest` up were all pushed by this call, so they are invisible groups.
    Optional<Span> entered;
    if (lowest < frames_.size()) entered = frames_[lowest].invisible_opening;
    return Next{std::move(token), entered};
  }
  return {};
}

void FlatTokens::enter(TokenStream contents) {
  frames_.push_back(Frame{host_.open(std::move(contents)), Optional<Span>(), true});
  ++entered_;
}

}  // namespace x690
