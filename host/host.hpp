// The compiler as the C++ expanders see it: owning token streams, spans and token constructors
// over the C table in x690_host.h.
//
// Every operation either succeeds or throws HostFailure: the host refusing an operation is never
// the user's fault, so it aborts the expansion instead of becoming a compile error. The entry
// points catch it (and everything else) before the C boundary.
#ifndef X690_HOST_HOST_HPP_
#define X690_HOST_HOST_HPP_

#include <cstddef>
#include <cstdint>

#include "host/x690_host.h"
#include "src/vocabulary/text_view.hpp"

namespace x690 {

class Host;

// The header's name of `status` ("HOST_FAILURE"), or "UNKNOWN_STATUS".
[[nodiscard]] TextView status_name(x690_status status) noexcept;

// An operation of the host did not succeed. Holds no text of its own, so throwing it allocates
// nothing that could fail in turn. Not a std::exception: only the entry points catch it, and they
// catch it by its own type.
class HostFailure {
 public:
  // `operation` returned `status`; `detail` is the host's own account of it (the lexer's message
  // for X690_LEX_ERROR), valid until the expansion returns.
  HostFailure(const char* operation, x690_status status, TextView detail = {}) noexcept
      : operation_(operation), status_(status), detail_(detail) {}
  // `operation` returned X690_OK with a result outside the contract, described by `fault`, a
  // static text.
  HostFailure(const char* operation, const char* fault) noexcept
      : operation_(operation), status_(X690_OK), broke_contract_(true), detail_(fault) {}

  [[nodiscard]] TextView operation() const noexcept { return operation_; }
  // Whether the operation succeeded with a result outside the contract, rather than failing.
  [[nodiscard]] bool broke_contract() const noexcept { return broke_contract_; }
  // What the operation returned: X690_OK when it broke the contract.
  [[nodiscard]] x690_status status() const noexcept { return status_; }
  [[nodiscard]] TextView detail() const noexcept { return detail_; }

 private:
  const char* operation_;
  x690_status status_;
  bool broke_contract_ = false;
  TextView detail_;
};

// A source location. A plain value: copy it freely while the expansion runs.
class Span {
 public:
  constexpr Span() noexcept = default;
  constexpr explicit Span(x690_span handle) noexcept : handle_(handle) {}
  [[nodiscard]] constexpr x690_span handle() const noexcept { return handle_; }

 private:
  x690_span handle_ = 0;
};

// Owns one host handle (stream, cursor or tree) and gives it back when destroyed.
class HostHandle {
 public:
  HostHandle() noexcept = default;
  HostHandle(const Host& host, std::uint32_t handle) noexcept : host_(&host), handle_(handle) {}
  HostHandle(HostHandle&& other) noexcept : host_(other.host_), handle_(other.take()) {}
  HostHandle& operator=(HostHandle&& other) noexcept {
    if (this != &other) {
      reset();
      host_ = other.host_;
      handle_ = other.take();
    }
    return *this;
  }
  HostHandle(const HostHandle&) = delete;
  HostHandle& operator=(const HostHandle&) = delete;
  ~HostHandle() { reset(); }

  [[nodiscard]] std::uint32_t get() const noexcept { return handle_; }
  // Hands the handle over to whoever consumes it; this object no longer owns it.
  [[nodiscard]] std::uint32_t take() noexcept {
    const std::uint32_t handle = handle_;
    handle_ = 0;
    return handle;
  }

 private:
  void reset() noexcept {
    if (handle_ != 0) give_back();
  }
  // Calls Host, which is not complete here: defined in host.cpp.
  void give_back() noexcept;

  const Host* host_ = nullptr;
  std::uint32_t handle_ = 0;
};

// A stream of tokens the expander owns, given back to the host when destroyed unless taken.
class TokenStream {
 public:
  TokenStream() noexcept = default;
  TokenStream(const Host& host, x690_stream handle) noexcept : handle_(host, handle) {}
  [[nodiscard]] x690_stream get() const noexcept { return handle_.get(); }
  [[nodiscard]] x690_stream take() noexcept { return handle_.take(); }

 private:
  HostHandle handle_;
};

// A token tree made by one of Host's constructors, waiting to be put into a stream.
class TokenTree {
 public:
  TokenTree(const Host& host, x690_tree handle) noexcept : handle_(host, handle) {}
  [[nodiscard]] x690_tree take() noexcept { return handle_.take(); }

 private:
  HostHandle handle_;
};

enum class Delimiter : std::uint32_t {
  parenthesis = X690_DELIM_PARENTHESIS,
  brace = X690_DELIM_BRACE,
  bracket = X690_DELIM_BRACKET,
  none = X690_DELIM_NONE,
};

enum class Spacing : std::uint32_t { alone = X690_SPACING_ALONE, joint = X690_SPACING_JOINT };

enum class TokenKind : std::uint32_t {
  group = X690_TREE_GROUP,
  ident = X690_TREE_IDENT,
  punct = X690_TREE_PUNCT,
  literal = X690_TREE_LITERAL,
};

// One token tree read from a stream. Only the fields of its kind are meaningful.
struct Token {
  TokenKind kind{};
  Span span;              // the whole token; a group from opening to closing delimiter
  Delimiter delimiter{};  // group
  Span span_open;         // group
  TokenStream contents;   // group
  char32_t punct = 0;     // punct
  Spacing spacing{};      // punct
  TextView text;          // ident, literal; valid until the expansion returns
};

// Reads a stream's top-level token trees once, front to back.
class Cursor {
 public:
  Cursor(const Host& host, x690_cursor handle) noexcept : host_(&host), handle_(host, handle) {}
  // Reads the next tree into `token`; false, with `token` left as it was, once the stream is
  // exhausted. A tree the header does not define (an unknown kind or delimiter, punctuation that
  // is not a Unicode scalar value, text that describes no memory) throws HostFailure.
  [[nodiscard]] bool next(Token& token);

 private:
  const Host* host_;
  HostHandle handle_;
};

class Host {
 public:
  // Whether `raw` is a table of the ABI version this core was built for, every operation set.
  [[nodiscard]] static bool compatible(const x690_host& raw) noexcept;
  // `raw` must be compatible.
  explicit Host(const x690_host& raw) noexcept : vtable_(raw.vtable), context_(raw.context) {}

  // A stream of the tokens of `text`. A lexing failure throws HostFailure with X690_LEX_ERROR
  // and the lexer's message as its detail, as every other failure of the host does.
  [[nodiscard]] TokenStream parse(TextView text) const;
  [[nodiscard]] Cursor open(TokenStream stream) const;
  [[nodiscard]] Span call_site() const;

  [[nodiscard]] TokenTree punct(char ch, Spacing spacing, Span span) const;
  [[nodiscard]] TokenTree ident(TextView name, Span span) const;
  [[nodiscard]] TokenTree string_literal(TextView value, Span span) const;
  // Opening, closing and whole spans are all `span`.
  [[nodiscard]] TokenTree group(Delimiter delimiter, TokenStream contents, Span span) const;
  // One stream of `trees`, in order; consumes them.
  template <std::size_t N>
  [[nodiscard]] TokenStream stream(TokenTree (&trees)[N]) const {
    // The host consumes every handle it is passed, whatever the outcome, so ownership moves to
    // it before the call.
    x690_tree handles[N];
    for (std::size_t i = 0; i < N; ++i) handles[i] = trees[i].take();
    return stream_of(handles, N);
  }

  // Tells the host why the expansion failed; never throws.
  void fail(TextView message) const noexcept;

 private:
  friend class Cursor;
  friend class HostHandle;

  [[nodiscard]] TokenStream stream_of(const x690_tree* handles, std::size_t count) const;
  void release(std::uint32_t handle) const noexcept;
  void check(x690_status status, const char* operation) const;

  const x690_host_vtable* vtable_;
  void* context_;
};

}  // namespace x690

#endif  // X690_HOST_HOST_HPP_
