// An in-memory compiler behind the C table of x690_host.h, for driving the expanders in tests.
//
// Tokens are plain values; streams, cursors and trees are handles the fake hands out and keeps
// account of: every handle made, every give-back, every call per operation. Misuse (a handle
// that is 0, unknown, of another fake, of the wrong kind or already given back, a span the fake
// was never shown, a NULL out-parameter, text or trees that describe no memory) is recorded and
// answered as the header says instead of with undefined behaviour, so a test can assert there
// was none. Any operation can be made to fail on its Nth call.
//
// Spans are the numbers the tests write, below 2^31; a stream, cursor or tree handle has the top
// bit set and the fake's generation in bits 24-30, so that no handle is mistaken for a span or for
// a handle of another fake. Messages name an object by its number within its fake, from 1.
#ifndef X690_TESTS_CORE_FAKE_HOST_HPP_
#define X690_TESTS_CORE_FAKE_HOST_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/x690_host.h"

namespace x690::fake {

// One token tree. `text` is the token as written (ident, literal) or its one character (punct).
struct Token {
  x690_tree_kind kind = X690_TREE_END;
  std::string text;
  x690_spacing spacing = X690_SPACING_ALONE;  // punct
  x690_delimiter delimiter = 0;               // group
  std::vector<Token> contents;                // group
  x690_span span = 0;
  x690_span span_open = 0;  // group

  friend bool operator==(const Token& a, const Token& b);
  friend bool operator!=(const Token& a, const Token& b) { return !(a == b); }
};

using Tokens = std::vector<Token>;

// The span the builders give by default, and the call site a FakeHost reports by default.
inline constexpr x690_span kInputSpan = 1;
inline constexpr x690_span kCallSite = 100;

[[nodiscard]] Token ident(std::string name, x690_span span = kInputSpan);
[[nodiscard]] Token literal(std::string text, x690_span span = kInputSpan);
[[nodiscard]] Token punct(char ch, x690_spacing spacing = X690_SPACING_ALONE,
                          x690_span span = kInputSpan);
// The opening delimiter's span is `span` too, as the host's make_group gives it.
[[nodiscard]] Token group(x690_delimiter delimiter, Tokens contents, x690_span span = kInputSpan);

// Tokens with their kinds, spacing and spans, for failure messages: `:'@100 core@100 {@100 ..}`.
[[nodiscard]] std::string describe(const Tokens& tokens);
void PrintTo(const Token& token, std::ostream* out);

// Lexes delimiters, identifiers, numbers, string literals and punctuation, every token at
// `span`; std::nullopt with `message` set for anything else or unbalanced delimiters.
[[nodiscard]] std::optional<Tokens> lex(std::string_view text, x690_span span,
                                        std::string& message);

// The table's operations, in its order.
enum class Op : std::size_t {
#define X690_FAKE_OP(operation) operation,
  X690_HOST_OPERATIONS(X690_FAKE_OP)
#undef X690_FAKE_OP
};
inline constexpr std::array kAllOps = {
#define X690_FAKE_OP(operation) Op::operation,
    X690_HOST_OPERATIONS(X690_FAKE_OP)
#undef X690_FAKE_OP
};
inline constexpr std::size_t kOpCount = kAllOps.size();
// The operation's name in the table: "make_punct".
[[nodiscard]] std::string_view name(Op op);

class FakeHost {
 public:
  // The message `parse` reports when a lexing failure is injected.
  static constexpr std::string_view kInjectedLexMessage = "LexError { injected }";

  // Fakes of different `generation`s (below 128) stand for different expansions.
  explicit FakeHost(x690_span call_site = kCallSite, std::uint32_t generation = 0);
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The table and context to pass to an expander; valid while this object lives.
  [[nodiscard]] const x690_host* host() const noexcept { return &host_; }
  [[nodiscard]] const x690_host_vtable& vtable() const noexcept { return vtable_; }

  // A new stream handle holding `tokens`, as the compiler hands a macro its input. Their spans
  // become spans of this expansion.
  [[nodiscard]] x690_stream stream(Tokens tokens);
  // Makes `span` a span of this expansion, as if a token of the input carried it.
  x690_span span(x690_span span);
  // The tokens of a live stream, which the caller now has back: the handle is given back.
  // std::nullopt (and a recorded misuse) when `handle` is not a live stream.
  [[nodiscard]] std::optional<Tokens> take(x690_stream handle);

  // Makes the `nth` call (from 1) of `op` fail with `status`. The call still consumes what its
  // operation consumes whatever the status (release included), as the table promises.
  // X690_LEX_ERROR on parse reports kInjectedLexMessage.
  void fail_on(Op op, std::size_t nth, x690_status status);

  [[nodiscard]] std::size_t calls(Op op) const noexcept;
  // The nonzero call counts in the order of Op: "parse 1, open 1, next 2".
  [[nodiscard]] std::string call_counts() const;

  [[nodiscard]] std::size_t handles_made() const noexcept { return objects_.size(); }
  // Handles given back by `release`, by an operation consuming them, or by `take`.
  [[nodiscard]] std::size_t handles_given_back() const noexcept { return given_back_; }
  [[nodiscard]] std::vector<std::uint32_t> live_handles() const;

  // Every misuse of the table seen, in order, e.g. "release: handle 3 was already given back".
  [[nodiscard]] const std::vector<std::string>& misuses() const noexcept { return misuses_; }
  // The texts passed to `fail`, in order.
  [[nodiscard]] const std::vector<std::string>& failures() const noexcept { return failures_; }
  // The texts passed to `parse`, in order.
  [[nodiscard]] const std::vector<std::string>& parsed() const noexcept { return parsed_; }

  // True while a call into any FakeHost is running on this thread: lets a test tell the
  // allocations of the code under test from those of the fake.
  [[nodiscard]] static bool inside_call() noexcept;

 private:
  enum class Kind { stream, cursor, tree };
  struct Object {
    Kind kind;
    bool live = true;
    Tokens tokens;  // a tree holds exactly one
    std::size_t position = 0;
  };
  struct Injection {
    Op op;
    std::size_t nth;
    x690_status status;
  };

  // Counts the call, finds its injected failure, and runs `body(self, injected)` with nothing
  // thrown out of it.
  template <class Body>
  static x690_status dispatch(void* context, Op op, Body&& body) noexcept;

  std::uint32_t insert(Kind kind, Tokens tokens);
  void learn_spans(const Tokens& tokens);
  // The handle's number within this fake for messages, or the raw value.
  [[nodiscard]] std::string describe_handle(std::uint32_t handle) const;
  // The live object at `handle`, of `kind` unless that is empty; nullptr after recording why not.
  Object* find(std::string_view operation, std::uint32_t handle, std::optional<Kind> kind);
  void give_back(Object& object);
  template <class T>
  bool check_out(std::string_view operation, const T* out);
  bool check_text(std::string_view operation, x690_str text);
  bool check_span(std::string_view operation, x690_span span);
  void misuse(std::string_view operation, std::string what);
  x690_str keep(std::string text);

  static x690_status parse(void* context, x690_str text, x690_stream* stream, x690_str* message);
  static x690_status open(void* context, x690_stream stream, x690_cursor* cursor);
  static x690_status next(void* context, x690_cursor cursor, x690_token* token);
  static x690_status release(void* context, uint32_t handle);
  static x690_status call_site(void* context, x690_span* span);
  static x690_status make_punct(void* context, uint32_t punct, x690_spacing spacing, x690_span span,
                                x690_tree* tree);
  static x690_status make_ident(void* context, x690_str name, x690_span span, x690_tree* tree);
  static x690_status make_string(void* context, x690_str value, x690_span span, x690_tree* tree);
  static x690_status make_group(void* context, x690_delimiter delimiter, x690_stream contents,
                                x690_span span, x690_tree* tree);
  static x690_status make_stream(void* context, const x690_tree* trees, size_t count,
                                 x690_stream* stream);
  static x690_status fail(void* context, x690_str message);

  x690_host_vtable vtable_;
  x690_host host_;
  x690_span call_site_;
  std::uint32_t tag_;             // the top bit and the generation
  std::vector<Object> objects_;   // handle tag_ | n is objects_[n - 1]
  std::vector<x690_span> spans_;  // sorted
  std::size_t given_back_ = 0;
  std::array<std::size_t, kOpCount> calls_{};
  std::vector<Injection> injections_;
  std::vector<std::string> misuses_;
  std::vector<std::string> failures_;
  std::vector<std::string> parsed_;
  std::deque<std::string> texts_;  // what the table handed out; a deque never moves them
};

}  // namespace x690::fake

#endif  // X690_TESTS_CORE_FAKE_HOST_HPP_
