// Walks nested cursors on an explicit stack, invisible groups transparent.
#include "src/flat_tokens.hpp"

#include <utility>

namespace x690 {

FlatTokens::FlatTokens(const Host& host, TokenStream stream) : host_(host) {
  frames_.push_back(Frame{host.open(std::move(stream)), std::nullopt, false});
}

std::optional<FlatTokens::Next> FlatTokens::next() {
  std::size_t lowest = frames_.size();
  while (!frames_.empty()) {
    std::optional<Token> token = frames_.back().cursor.next();
    if (!token) {
      if (frames_.back().entered) --entered_;
      frames_.pop_back();
      if (frames_.size() < lowest) lowest = frames_.size();
      continue;
    }
    if (token->kind == TokenKind::group && token->delimiter == Delimiter::none) {
      frames_.push_back(Frame{host_.open(std::move(token->contents)), token->span_open, false});
      continue;
    }
    // Frames above `lowest` were all pushed by this call, so they are invisible groups.
    std::optional<Span> entered;
    if (lowest < frames_.size()) entered = frames_[lowest].invisible_opening;
    return Next{std::move(*token), entered};
  }
  return std::nullopt;
}

void FlatTokens::enter(TokenStream contents) {
  frames_.push_back(Frame{host_.open(std::move(contents)), std::nullopt, true});
  ++entered_;
}

}  // namespace x690
