// The C++ half of the host bridge: each Host operation is one call through the C table.
#include "host/host.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace x690 {
namespace {

// The figures host/abi.rs mirrors, generated from the header with it: a change to the header
// that the mirror has not followed stops this build.
#include "host/abi_layout.inc"

x690_str to_c(TextView text) noexcept { return x690_str{text.data(), text.size()}; }

// A length of 0 allows any pointer, even one to nothing, so an empty text keeps none.
TextView from_c(x690_str text) noexcept {
  return text.len == 0 ? TextView() : TextView(text.ptr, text.len);
}

// Whether text the host returned can be memory at all, as the header requires: reading text that
// cannot be would be undefined behaviour.
bool describes_memory(x690_str text) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(text.ptr);
  return text.len == 0 || (text.ptr != nullptr && text.len <= std::size_t{PTRDIFF_MAX} &&
                           address <= UINTPTR_MAX - text.len);
}

bool is_scalar_value(std::uint32_t c) noexcept {
  return c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

}  // namespace

TextView status_name(x690_status status) noexcept { return from_c(x690_status_name(status)); }

void HostHandle::give_back() noexcept { host_->release(take()); }

bool Cursor::next(Token& token) {
  x690_token raw{};
  host_->check(host_->vtable_->next(host_->context_, handle_.get(), &raw), "next");
  // Own the group's contents before anything else can throw, so it is given back on every path.
  TokenStream contents(*host_, raw.contents);
  switch (raw.kind) {
    case X690_TREE_END:
      return false;
    case X690_TREE_GROUP:
    case X690_TREE_IDENT:
    case X690_TREE_PUNCT:
    case X690_TREE_LITERAL:
      break;
    default:
      throw HostFailure("next", "reported an unknown kind of token");
  }
  if (raw.kind == X690_TREE_GROUP &&
      (raw.delimiter < X690_DELIM_PARENTHESIS || raw.delimiter > X690_DELIM_NONE)) {
    throw HostFailure("next", "reported an unknown delimiter");
  }
  if (raw.kind == X690_TREE_PUNCT && !is_scalar_value(raw.punct)) {
    throw HostFailure("next", "reported punctuation that is not a Unicode scalar value");
  }
  if (!describes_memory(raw.text)) {
    throw HostFailure("next", "reported a text that describes no memory");
  }
  token.kind = static_cast<TokenKind>(raw.kind);
  token.span = Span(raw.span);
  token.delimiter = static_cast<Delimiter>(raw.delimiter);
  token.span_open = Span(raw.span_open);
  token.contents = std::move(contents);
  token.punct = static_cast<char32_t>(raw.punct);
  token.spacing = static_cast<Spacing>(raw.spacing);
  token.text = from_c(raw.text);
  return true;
}

bool Host::compatible(const x690_host& raw) noexcept {
  if (raw.vtable == nullptr || raw.vtable->abi_version != X690_HOST_ABI_VERSION ||
      raw.vtable->size < sizeof(x690_host_vtable)) {
    return false;
  }
  const x690_host_vtable& table = *raw.vtable;
#define X690_REFUSE_UNSET(operation) \
  if (table.operation == nullptr) return false;
  X690_HOST_OPERATIONS(X690_REFUSE_UNSET)
#undef X690_REFUSE_UNSET
  return true;
}

TokenStream Host::parse(TextView text) const {
  x690_stream handle = 0;
  x690_str message{};
  const x690_status status = vtable_->parse(context_, to_c(text), &handle, &message);
  if (status == X690_LEX_ERROR) {
    if (!describes_memory(message)) {
      throw HostFailure("parse", "reported a message that describes no memory");
    }
    throw HostFailure("parse", X690_LEX_ERROR, from_c(message));
  }
  check(status, "parse");
  // The stream may become the expansion itself, which the caller must be able to use.
  if (handle == 0) throw HostFailure("parse", "returned no stream");
  return TokenStream(*this, handle);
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

TokenTree Host::ident(TextView name, Span span) const {
  x690_tree tree = 0;
  check(vtable_->make_ident(context_, to_c(name), span.handle(), &tree), "make_ident");
  return TokenTree(*this, tree);
}

TokenTree Host::string_literal(TextView value, Span span) const {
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

TokenStream Host::stream_of(const x690_tree* handles, std::size_t count) const {
  x690_stream stream = 0;
  check(vtable_->make_stream(context_, handles, count, &stream), "make_stream");
  return TokenStream(*this, stream);
}

void Host::fail(TextView message) const noexcept {
  static_cast<void>(vtable_->fail(context_, to_c(message)));
}

void Host::release(std::uint32_t handle) const noexcept {
  static_cast<void>(vtable_->release(context_, handle));
}

void Host::check(x690_status status, const char* operation) const {
  if (status != X690_OK) throw HostFailure(operation, status);
}

}  // namespace x690

extern "C" x690_str x690_status_name(x690_status status) noexcept {
  // Keyed by name, so a renumbered status keeps its name and two statuses of one value do not
  // compile.
  switch (status) {
#define X690_STATUS_NAME(name) \
  case X690_##name:            \
    return x690::to_c(#name);
    X690_HOST_STATUSES(X690_STATUS_NAME)
#undef X690_STATUS_NAME
  }
  return x690::to_c("UNKNOWN_STATUS");
}
