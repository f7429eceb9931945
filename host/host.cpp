// The C++ half of the host bridge: each Host operation is one call through the C table.
#include "host.hpp"

#include <utility>

namespace x690 {
namespace {

x690_str to_c(std::string_view text) noexcept { return x690_str{text.data(), text.size()}; }

std::string_view from_c(x690_str text) noexcept {
  return text.len == 0 ? std::string_view() : std::string_view(text.ptr, text.len);
}

}  // namespace

HostHandle& HostHandle::operator=(HostHandle&& other) noexcept {
  if (this != &other) {
    reset();
    host_ = other.host_;
    handle_ = other.take();
  }
  return *this;
}

void HostHandle::reset() noexcept {
  if (handle_ != 0) host_->release(take());
}

std::optional<Token> Cursor::next() {
  x690_token raw{};
  host_->check(host_->vtable_->next(host_->context_, handle_.get(), &raw), "next");
  // Own the group's contents before anything else can throw, so it is given back on every path.
  TokenStream contents(*host_, raw.contents);
  switch (raw.kind) {
    case X690_TREE_END:
      return std::nullopt;
    case X690_TREE_GROUP:
    case X690_TREE_IDENT:
    case X690_TREE_PUNCT:
    case X690_TREE_LITERAL:
      break;
    default:
      throw HostFailure("x690-literals: the host reported an unknown kind of token");
  }
  Token token;
  token.kind = static_cast<TokenKind>(raw.kind);
  token.span = Span(raw.span);
  token.delimiter = static_cast<Delimiter>(raw.delimiter);
  token.span_open = Span(raw.span_open);
  token.contents = std::move(contents);
  token.punct = static_cast<char32_t>(raw.punct);
  token.spacing = static_cast<Spacing>(raw.spacing);
  token.text = from_c(raw.text);
  return token;
}

bool Host::compatible(const x690_host& raw) noexcept {
  return raw.vtable != nullptr && raw.vtable->abi_version == X690_HOST_ABI_VERSION &&
         raw.vtable->size >= sizeof(x690_host_vtable);
}

std::string_view Host::render(const TokenStream& stream) const {
  x690_str text{};
  check(vtable_->render(context_, stream.get(), &text), "render");
  return from_c(text);
}

Lexed Host::parse(std::string_view text) const {
  x690_stream handle = 0;
  x690_str message{};
  const x690_status status = vtable_->parse(context_, to_c(text), &handle, &message);
  if (status == X690_LEX_ERROR) return Lexed{TokenStream(), from_c(message)};
  check(status, "parse");
  return Lexed{TokenStream(*this, handle), std::nullopt};
}

Cursor Host::open(TokenStream stream) const {
  x690_cursor handle = 0;
  check(vtable_->open(context_, stream.take(), &handle), "open");
  return Cursor(*this, handle);
}

Span Host::call_site() const {
  x690_span span = 0;
  check(vtable_->call_site(context_, &span), "call_site");
  return Span(span);
}

TokenTree Host::punct(char ch, Spacing spacing, Span span) const {
  x690_tree tree = 0;
  check(vtable_->make_punct(context_, static_cast<unsigned char>(ch),
                            static_cast<x690_spacing>(spacing), span.handle(), &tree),
        "make_punct");
  return TokenTree(*this, tree);
}

TokenTree Host::ident(std::string_view name, Span span) const {
  x690_tree tree = 0;
  check(vtable_->make_ident(context_, to_c(name), span.handle(), &tree), "make_ident");
  return TokenTree(*this, tree);
}

TokenTree Host::string_literal(std::string_view value, Span span) const {
  x690_tree tree = 0;
  check(vtable_->make_string(context_, to_c(value), span.handle(), &tree), "make_string");
  return TokenTree(*this, tree);
}

TokenTree Host::group(Delimiter delimiter, TokenStream contents, Span span) const {
  x690_tree tree = 0;
  check(vtable_->make_group(context_, static_cast<x690_delimiter>(delimiter), contents.take(),
                            span.handle(), &tree),
        "make_group");
  return TokenTree(*this, tree);
}

TokenStream Host::stream(TokenTree* trees, std::size_t count) const {
  // The host consumes every handle it is passed, whatever the outcome, so ownership moves to it
  // before the call.
  Buffer<x690_tree> handles;
  handles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) handles.push_back(trees[i].take());
  x690_stream stream = 0;
  check(vtable_->make_stream(context_, handles.data(), handles.size(), &stream), "make_stream");
  return TokenStream(*this, stream);
}

void Host::fail(std::string_view message) const noexcept {
  static_cast<void>(vtable_->fail(context_, to_c(message)));
}

void Host::release(std::uint32_t handle) const noexcept {
  static_cast<void>(vtable_->release(context_, handle));
}

void Host::check(x690_status status, const char* operation) const {
  if (status == X690_OK) return;
  char digits[10];  // a 32-bit status has at most ten
  std::size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + status % 10);
    status /= 10;
  } while (status != 0);
  CharBuffer message;
  message.append("x690-literals: the compiler refused `")
      .append(operation)
      .append("` (status ")
      .append(digits + sizeof digits - count, count)
      .append(")");
  throw HostFailure(message.view());
}

}  // namespace x690
