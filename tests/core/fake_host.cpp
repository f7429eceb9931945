// The fake compiler: token values, a small lexer, and the C table with its bookkeeping.
#include "tests/core/fake_host.hpp"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "src/unicode.hpp"
#include "tests/core/std_text.hpp"

namespace x690::fake {
namespace {

// Plays the compiler's side of the host table in memory. The static table entries go through
// dispatch, which counts the call, looks up an injected failure and runs the entry's body; the
// body checks its arguments, looks handles up with find, marks consumed ones with give_back and
// stores results with insert. Text becomes tokens through lex, and describe turns tokens back into
// text for failure messages. Objects stay in one growing list after they are given back, so a
// stale handle is still recognised. Spans must be registered before an operation may use them.
constexpr std::string_view kPunctuation = "=<>!~+-*/%^&|@.,;:#$?'";

// A depth rather than a flag, kept per thread: the Depth guard in dispatch raises and lowers it,
// and inside_call reads it.
thread_local int call_depth = 0;

constexpr std::uint32_t kObjectBit = 1u << 31;
constexpr std::uint32_t kGenerationShift = 24;
// The low 24 bits number the object. The third object of a fake with generation 2 has the handle
// 0x80000000 | 0x02000000 | 3 = 0x82000003.
constexpr std::uint32_t kNumberMask = (1u << kGenerationShift) - 1;

bool is_punctuation(char c) { return kPunctuation.find(c) != std::string_view::npos; }
// ASCII only, so a letter outside that range ends up as an unexpected character in lex unless it
// stands inside a string literal.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

// Whether `text` is well-formed UTF-8 from end to end.
bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = decode_utf8(text_view(text), pos).length;
    // A length of 0 marks a malformed sequence; going on with it would also leave `pos` where it
    // is and loop for ever.
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// Whether `size` bytes at `start` can be memory at all, as the header requires of every text and
// array before it is read.
bool describes_memory(const void* start, std::size_t size) {
  // Compared as an integer, because forming a pointer past the end of an impossible range would
  // itself be undefined. An empty range passes with whatever pointer it has, null included.
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  return size == 0 ||
         (start != nullptr && size <= std::size_t{PTRDIFF_MAX} && address <= UINTPTR_MAX - size);
}

std::string_view from_c(x690_str text) {
  // With length 0 the pointer is dropped unread, as it may be null or point nowhere.
  return text.len == 0 ? std::string_view() : std::string_view(text.ptr, text.len);
}

// As the compiler prints a string literal: quotes, backslashes and control characters escaped.
std::string quote(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : value) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass the `<
    // 0x20` test below; as unsigned values they are 0x80 or more and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\0':
        text += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          ((text += "\\u{") += kHex[byte >> 4]) += kHex[byte & 0xf];
          text += '}';
        } else {
          text += c;
        }
    }
  }
  return text += '"';
}

// Yields 0 for a group without visible delimiters, which describe_into then writes as "(none" and
// "none)".
char open_char(x690_delimiter delimiter) {
  switch (delimiter) {
    case X690_DELIM_PARENTHESIS:
      return '(';
    case X690_DELIM_BRACE:
      return '{';
    case X690_DELIM_BRACKET:
      return '[';
    default:
      return 0;
  }
}

char close_char(x690_delimiter delimiter) {
  switch (delimiter) {
    case X690_DELIM_PARENTHESIS:
      return ')';
    case X690_DELIM_BRACE:
      return '}';
    case X690_DELIM_BRACKET:
      return ']';
    default:
      return 0;
  }
}

// Recurses into groups, writing the opening span after the opening delimiter and the group's own
// span after the closing one.
void describe_into(const Tokens& tokens, std::ostream& out) {
  bool first = true;
  for (const Token& token : tokens) {
    if (!first) out << ' ';
    first = false;
    switch (token.kind) {
      case X690_TREE_GROUP: {
        const char open = open_char(token.delimiter);
        out << (open != 0 ? std::string(1, open) : "(none") << '@' << token.span_open << ' ';
        describe_into(token.contents, out);
        const char close = close_char(token.delimiter);
        out << ' ' << (close != 0 ? std::string(1, close) : "none)") << '@' << token.span;
        break;
      }
      case X690_TREE_PUNCT:
        out << token.text << (token.spacing == X690_SPACING_JOINT ? "'" : "") << '@' << token.span;
        break;
      default:
        out << token.text << '@' << token.span;
    }
  }
}

}  // namespace

bool operator==(const Token& a, const Token& b) {
  // Contents compare recursively and spans count too, so tokens with the same text but different
  // spans are unequal. Fields a kind does not use keep their defaults in the builders and do not
  // disturb the result.
  return a.kind == b.kind && a.text == b.text && a.spacing == b.spacing &&
         a.delimiter == b.delimiter && a.contents == b.contents && a.span == b.span &&
         a.span_open == b.span_open;
}

// The name is taken as it is; the make_ident operation checks it before calling this.
Token ident(std::string name, x690_span span) {
  Token token;
  token.kind = X690_TREE_IDENT;
  token.text = std::move(name);
  token.span = span;
  return token;
}

Token literal(std::string text, x690_span span) {
  Token token;
  token.kind = X690_TREE_LITERAL;
  token.text = std::move(text);
  token.span = span;
  return token;
}

Token punct(char ch, x690_spacing spacing, x690_span span) {
  Token token;
  token.kind = X690_TREE_PUNCT;
  token.text = std::string(1, ch);
  token.spacing = spacing;
  token.span = span;
  return token;
}

Token group(x690_delimiter delimiter, Tokens contents, x690_span span) {
  Token token;
  token.kind = X690_TREE_GROUP;
  token.delimiter = delimiter;
  token.contents = std::move(contents);
  token.span = span;
  token.span_open = span;
  return token;
}

std::string describe(const Tokens& tokens) {
  std::ostringstream out;
  describe_into(tokens, out);
  return out.str();
}

// GoogleTest finds this overload by argument-dependent lookup when it prints a Token in a failed
// assertion.
void PrintTo(const Token& token, std::ostream* out) { describe_into({token}, *out); }

// Scans once from left to right, keeping the open groups on an explicit stack while `tokens`
// collects the innermost one. For "a(b)", the "(" puts [a] on the stack and starts an empty list,
// b goes into that list, and the ")" wraps it in a group and appends the group to the restored
// [a].
std::optional<Tokens> lex(std::string_view text, x690_span span, std::string& message) {
  // An opened group: its delimiter, and the tokens that came before it on the enclosing level.
  struct Open {
    x690_delimiter delimiter;
    Tokens outer;
  };
  std::vector<Open> stack;
  Tokens tokens;
  std::size_t i = 0;
  // Captures `i` by reference, so the message gives the position reached when the fault is
  // reported, not where the token began.
  const auto fault = [&](std::string what) {
    message = std::move(what) + " at byte " + std::to_string(i);
    return std::nullopt;
  };
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t start = i;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      const x690_delimiter delimiter = c == '('   ? X690_DELIM_PARENTHESIS
                                       : c == '[' ? X690_DELIM_BRACKET
                                                  : X690_DELIM_BRACE;
      stack.push_back({delimiter, std::move(tokens)});
      // A moved-from vector has an unspecified state, so it is cleared before the group's contents
      // are collected in it.
      tokens.clear();
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      // The empty test comes first because back() on an empty stack is undefined.
      if (stack.empty() || close_char(stack.back().delimiter) != c) {
        return fault(std::string("unexpected closing `") + c + "`");
      }
      // The inner tokens must go into the group before `tokens` is overwritten with the outer
      // ones, and these must be taken out before the stack entry is popped.
      Token closed = group(stack.back().delimiter, std::move(tokens), span);
      tokens = std::move(stack.back().outer);
      stack.pop_back();
      tokens.push_back(std::move(closed));
      ++i;
    } else if (is_ident_start(c)) {
      while (i < text.size() && is_ident_continue(text[i])) ++i;
      tokens.push_back(ident(std::string(text.substr(start, i - start)), span));
    } else if (c >= '0' && c <= '9') {
      // One '.' followed by a digit belongs to the number, as in the float "1.2".
      bool dotted = false;
      while (i < text.size()) {
        // Letters are accepted as well, so 0x1f and 10u8 each stay a single literal.
        if (is_ident_continue(text[i])) {
          ++i;
        } else if (!dotted && text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' &&
                   text[i + 1] <= '9') {
          // Only one dot is taken: "1.2.3" gives the literal 1.2, a dot and the literal 3.
          dotted = true;
          ++i;
        } else {
          break;
        }
      }
      tokens.push_back(literal(std::string(text.substr(start, i - start)), span));
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Skips whatever follows a backslash, so that an escaped quote does not end the string.
        if (text[i] == '\\') ++i;
      }
      // A backslash as the last byte carries `i` past the end, hence >= and not ==.
      if (i >= text.size()) return fault("unterminated string");
      ++i;
      // Quotes and escapes stay in the text as written, the same form that quote produces for
      // make_string.
      tokens.push_back(literal(std::string(text.substr(start, i - start)), span));
    } else if (is_punctuation(c)) {
      ++i;
      // Joint only if the very next byte is punctuation: in "::x" the first colon is joint and the
      // second alone, while in ": :" both are alone.
      const bool joint = i < text.size() && is_punctuation(text[i]);
      tokens.push_back(punct(c, joint ? X690_SPACING_JOINT : X690_SPACING_ALONE, span));
    } else {
      return fault("unexpected character");
    }
  }
  if (!stack.empty()) return fault("unclosed delimiter");
  return tokens;
}

std::string_view name(Op op) {
  static constexpr std::string_view kNames[] = {
#define X690_FAKE_OP_NAME(operation) #operation,
      X690_HOST_OPERATIONS(X690_FAKE_OP_NAME)
#undef X690_FAKE_OP_NAME
  };
  // The array and the Op enumeration expand from the same operation list, so the enumerator's
  // value is the index of its name.
  return kNames[static_cast<std::size_t>(op)];
}

// The host structure points at this object's own table and at the object itself, so neither may
// change address, which is why copying is deleted. The generation has to stay below 128: 128
// shifted by 24 would land on the object bit and give the tag of generation 0.
FakeHost::FakeHost(x690_span call_site, std::uint32_t generation)
    : vtable_{X690_HOST_ABI_VERSION, sizeof(x690_host_vtable),
#define X690_FAKE_ENTRY(operation) &FakeHost::operation,
              X690_HOST_OPERATIONS(X690_FAKE_ENTRY)
#undef X690_FAKE_ENTRY
      },
      host_{&vtable_, this},
      call_site_(call_site),
      tag_(kObjectBit | generation << kGenerationShift) {
  // Registers the call site, so that tokens built with the span from call_site pass check_span.
  span(call_site);
}

x690_stream FakeHost::stream(Tokens tokens) {
  // Has to come before the move in the next statement, which empties `tokens`.
  learn_spans(tokens);
  return insert(Kind::stream, std::move(tokens));
}

x690_span FakeHost::span(x690_span span) {
  // Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
  // search in check_span relies on.
  const auto at = std::lower_bound(spans_.begin(), spans_.end(), span);
  if (at == spans_.end() || *at != span) spans_.insert(at, span);
  return span;
}

// Goes down into groups at once, because their inner tokens reach the expander only later, through
// cursors on the contents.
void FakeHost::learn_spans(const Tokens& tokens) {
  for (const Token& token : tokens) {
    span(token.span);
    if (token.kind == X690_TREE_GROUP) {
      span(token.span_open);
      learn_spans(token.contents);
    }
  }
}

std::string FakeHost::describe_handle(std::uint32_t handle) const {
  // In the fake of generation 2, 0x82000003 reads as "3"; in any other fake the tag differs and
  // the raw 2181038083 appears.
  return std::to_string((handle & ~kNumberMask) == tag_ ? handle & kNumberMask : handle);
}

std::optional<Tokens> FakeHost::take(x690_stream handle) {
  Object* object = find("take", handle, Kind::stream);
  if (object == nullptr) return std::nullopt;
  give_back(*object);
  // give_back only marks the entry, so the tokens are still there to be moved out.
  return std::move(object->tokens);
}

void FakeHost::fail_on(Op op, std::size_t nth, x690_status status) {
  // The entry is not used up; it matches by call number, so it takes effect once, and a number
  // already passed never comes round again.
  injections_.push_back({op, nth, status});
}

std::size_t FakeHost::calls(Op op) const noexcept { return calls_[static_cast<std::size_t>(op)]; }

std::string FakeHost::call_counts() const {
  std::string text;
  for (const Op op : kAllOps) {
    if (calls(op) == 0) continue;
    if (!text.empty()) text += ", ";
    (text += name(op)) += ' ';
    text += std::to_string(calls(op));
  }
  return text;
}

std::vector<std::uint32_t> FakeHost::live_handles() const {
  std::vector<std::uint32_t> live;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    // Handle numbers start at 1, so index i belongs to number i + 1.
    if (objects_[i].live) live.push_back(tag_ | static_cast<std::uint32_t>(i + 1));
  }
  return live;
}

bool FakeHost::inside_call() noexcept { return call_depth > 0; }

// Without a context there is no fake to record anything in, so that case returns before the rest.
// An exception from the body must not cross the C table: it is recorded as a misuse and answered
// with X690_HOST_FAILURE.
template <class Body>
x690_status FakeHost::dispatch(void* context, Op op, Body&& body) noexcept {
  if (context == nullptr) return X690_BAD_ARGUMENT;
  FakeHost& self = *static_cast<FakeHost*>(context);
  // A guard object, so the depth goes down again on each return and when the body throws.
  struct Depth {
    Depth() { ++call_depth; }
    ~Depth() { --call_depth; }
  } depth;
  try {
    // Counted before the body checks its arguments, so a refused call also uses up a number.
    const std::size_t nth = ++self.calls_[static_cast<std::size_t>(op)];
    std::optional<x690_status> injected;
    for (const Injection& injection : self.injections_) {
      // The loop runs to the end, so of several injections for the same call the one added last
      // wins.
      if (injection.op == op && injection.nth == nth) injected = injection.status;
    }
    return body(self, injected);
  } catch (const std::exception& error) {
    self.misuses_.push_back(std::string(name(op)) + ": the fake threw " + error.what());
  } catch (...) {
    self.misuses_.push_back(std::string(name(op)) + ": the fake threw");
  }
  return X690_HOST_FAILURE;
}

std::uint32_t FakeHost::insert(Kind kind, Tokens tokens) {
  // One more object would carry the number into the generation bits. Inside a table operation
  // dispatch catches this exception; from stream() it reaches the test.
  if (objects_.size() >= kNumberMask) throw std::length_error("too many handles");
  objects_.push_back(Object{kind, true, std::move(tokens), 0});
  // The size after the push is the new object's number. Entries are never reused, so an old handle
  // cannot come to mean a newer object.
  return tag_ | static_cast<std::uint32_t>(objects_.size());
}

// The tag and range are checked before the list is indexed, and liveness before the kind, so a
// handle already given back is reported as such whatever it was. The pointer returned lasts only
// until the next insert, which may move the list.
FakeHost::Object* FakeHost::find(std::string_view operation, std::uint32_t handle,
                                 std::optional<Kind> kind) {
  const std::uint32_t number = handle & kNumberMask;
  if ((handle & ~kNumberMask) != tag_ || number == 0 || number > objects_.size()) {
    misuse(operation, "handle " + describe_handle(handle) + " was never made");
    return nullptr;
  }
  Object& object = objects_[number - 1];
  if (!object.live) {
    misuse(operation, "handle " + describe_handle(handle) + " was already given back");
    return nullptr;
  }
  if (kind && object.kind != *kind) {
    misuse(operation, "handle " + describe_handle(handle) + " is of another kind");
    return nullptr;
  }
  return &object;
}

void FakeHost::give_back(Object& object) {
  // The entry stays in the list with its tokens, which consuming operations still move out
  // afterwards.
  object.live = false;
  ++given_back_;
}

template <class T>
bool FakeHost::check_out(std::string_view operation, const T* out) {
  // Tested before anything is written through the pointer; the body then returns without storing a
  // result.
  if (out != nullptr && reinterpret_cast<std::uintptr_t>(out) % alignof(T) == 0) return true;
  misuse(operation, out == nullptr ? "a NULL out-parameter" : "a misaligned out-parameter");
  return false;
}

bool FakeHost::check_text(std::string_view operation, x690_str text) {
  if (describes_memory(text.ptr, text.len)) return true;
  misuse(operation, "text that describes no memory");
  return false;
}

bool FakeHost::check_span(std::string_view operation, x690_span span) {
  if (std::binary_search(spans_.begin(), spans_.end(), span)) return true;
  misuse(operation, "span " + describe_handle(span) + " is not of this expansion");
  return false;
}

void FakeHost::misuse(std::string_view operation, std::string what) {
  misuses_.push_back(std::string(operation) + ": " + std::move(what));
}

x690_str FakeHost::keep(std::string text) {
  // The view points into the stored string, not the argument. Short strings may hold their
  // characters inside the object, so the container must not move its elements while a view is in
  // use.
  const std::string& kept = texts_.emplace_back(std::move(text));
  return x690_str{kept.data(), kept.size()};
}

x690_status FakeHost::parse(void* context, x690_str text, x690_stream* stream, x690_str* message) {
  return dispatch(context, Op::parse, [&](FakeHost& self, std::optional<x690_status> injected) {
    // Both out-parameters and the text range are checked before from_c reads a byte of the text.
    if (!self.check_out("parse", stream) || !self.check_out("parse", message) ||
        !self.check_text("parse", text)) {
      return X690_BAD_ARGUMENT;
    }
    if (!is_utf8(from_c(text))) {
      self.misuse("parse", "text that is not UTF-8");
      return X690_BAD_ARGUMENT;
    }
    // Recorded ahead of the injected failure and the lexing, so parsed() also lists texts that
    // failed there, but not those refused above.
    self.parsed_.emplace_back(from_c(text));
    if (injected) {
      // The message is set only for a lexing error; for other injected statuses it is left
      // untouched.
      if (*injected == X690_LEX_ERROR) *message = self.keep(std::string(kInjectedLexMessage));
      return *injected;
    }
    std::string reason;
    std::optional<Tokens> tokens = lex(from_c(text), self.call_site_, reason);
    if (!tokens) {
      *message = self.keep(std::move(reason));
      return X690_LEX_ERROR;
    }
    *stream = self.insert(Kind::stream, std::move(*tokens));
    return X690_OK;
  });
}

x690_status FakeHost::open(void* context, x690_stream stream, x690_cursor* cursor) {
  return dispatch(context, Op::open, [&](FakeHost& self, std::optional<x690_status> injected) {
    // Checked before the lookup, so a bad out-parameter leaves the stream live and still owed by
    // the caller.
    if (!self.check_out("open", cursor)) return X690_BAD_ARGUMENT;
    Object* object = self.find("open", stream, Kind::stream);
    if (object == nullptr) return X690_BAD_HANDLE;
    // Given back ahead of the injected status, so the stream is consumed even when opening fails.
    self.give_back(*object);
    if (injected) return *injected;
    *cursor = self.insert(Kind::cursor, std::move(object->tokens));
    return X690_OK;
  });
}

x690_status FakeHost::next(void* context, x690_cursor cursor, x690_token* token) {
  return dispatch(context, Op::next, [&](FakeHost& self, std::optional<x690_status> injected) {
    if (!self.check_out("next", token)) return X690_BAD_ARGUMENT;
    Object* object = self.find("next", cursor, Kind::cursor);
    if (object == nullptr) return X690_BAD_HANDLE;
    // An injected failure comes before the position moves: the cursor stays live, and the next
    // call delivers the token that was due.
    if (injected) return *injected;
    // Once the tokens run out, this zeroed value is delivered as it stands, again on each further
    // call, and the cursor remains live until it is released.
    x690_token out{};
    if (object->position < object->tokens.size()) {
      // Copied: inserting the contents below may move `object`.
      const Token tree = object->tokens[object->position++];
      out.kind = tree.kind;
      out.span = tree.span;
      switch (tree.kind) {
        case X690_TREE_GROUP:
          out.delimiter = tree.delimiter;
          out.span_open = tree.span_open;
          // A copy of the contents becomes a new stream with its own handle, for an empty group
          // too, and this handle has to be given back like any other.
          out.contents = self.insert(Kind::stream, tree.contents);
          break;
        case X690_TREE_PUNCT:
          out.punct = static_cast<unsigned char>(tree.text.front());
          out.spacing = tree.spacing;
          break;
        default:
          out.text = self.keep(tree.text);
      }
    }
    *token = out;
    return X690_OK;
  });
}

x690_status FakeHost::release(void* context, uint32_t handle) {
  return dispatch(context, Op::release, [&](FakeHost& self, std::optional<x690_status> injected) {
    // No kind is given, so streams, cursors and trees are all accepted here.
    Object* object = self.find("release", handle, std::nullopt);
    if (object == nullptr) return X690_BAD_HANDLE;
    self.give_back(*object);
    // The handle is already given back when an injected status is returned, so a caller must not
    // release it again.
    return injected.value_or(X690_OK);
  });
}

x690_status FakeHost::call_site(void* context, x690_span* span) {
  return dispatch(context, Op::call_site, [&](FakeHost& self, std::optional<x690_status> injected) {
    if (!self.check_out("call_site", span)) return X690_BAD_ARGUMENT;
    if (injected) return *injected;
    *span = self.call_site_;
    return X690_OK;
  });
}

x690_status FakeHost::make_punct(void* context, uint32_t ch, x690_spacing spacing, x690_span span,
                                 x690_tree* tree) {
  return dispatch(
      context, Op::make_punct, [&](FakeHost& self, std::optional<x690_status> injected) {
        if (!self.check_out("make_punct", tree)) return X690_BAD_ARGUMENT;
        // The range test comes before the narrowing cast: 0x13d would otherwise shrink to 0x3d and
        // pass as "=".
        if (ch > 0x7f || !is_punctuation(static_cast<char>(ch)) || spacing > X690_SPACING_JOINT) {
          self.misuse("make_punct",
                      "character " + std::to_string(ch) + " spacing " + std::to_string(spacing));
          return X690_BAD_ARGUMENT;
        }
        // An unregistered span is answered as a bad handle, not as a bad argument, and before any
        // injected failure.
        if (!self.check_span("make_punct", span)) return X690_BAD_HANDLE;
        if (injected) return *injected;
        *tree = self.insert(Kind::tree, {punct(static_cast<char>(ch), spacing, span)});
        return X690_OK;
      });
}

x690_status FakeHost::make_ident(void* context, x690_str name, x690_span span, x690_tree* tree) {
  return dispatch(
      context, Op::make_ident, [&](FakeHost& self, std::optional<x690_status> injected) {
        if (!self.check_out("make_ident", tree) || !self.check_text("make_ident", name)) {
          return X690_BAD_ARGUMENT;
        }
        // Runs after check_text, since it reads the bytes of the name.
        if (!is_identifier(text_view(from_c(name)))) {
          self.misuse("make_ident", "`" + std::string(from_c(name)) + "`");
          return X690_BAD_ARGUMENT;
        }
        if (!self.check_span("make_ident", span)) return X690_BAD_HANDLE;
        if (injected) return *injected;
        *tree = self.insert(Kind::tree, {ident(std::string(from_c(name)), span)});
        return X690_OK;
      });
}

x690_status FakeHost::make_string(void* context, x690_str value, x690_span span, x690_tree* tree) {
  return dispatch(
      context, Op::make_string, [&](FakeHost& self, std::optional<x690_status> injected) {
        if (!self.check_out("make_string", tree) || !self.check_text("make_string", value)) {
          return X690_BAD_ARGUMENT;
        }
        // The value arrives unescaped and is checked in that form; quote adds the quotes and
        // escapes afterwards.
        if (!is_utf8(from_c(value))) {
          self.misuse("make_string", "text that is not UTF-8");
          return X690_BAD_ARGUMENT;
        }
        if (!self.check_span("make_string", span)) return X690_BAD_HANDLE;
        if (injected) return *injected;
        *tree = self.insert(Kind::tree, {literal(quote(from_c(value)), span)});
        return X690_OK;
      });
}

x690_status FakeHost::make_group(void* context, x690_delimiter delimiter, x690_stream contents,
                                 x690_span span, x690_tree* tree) {
  return dispatch(context, Op::make_group,
                  [&](FakeHost& self, std::optional<x690_status> injected) {
                    if (!self.check_out("make_group", tree)) return X690_BAD_ARGUMENT;
                    Object* object = self.find("make_group", contents, Kind::stream);
                    if (object == nullptr) return X690_BAD_HANDLE;
                    // From here on the contents are consumed whatever follows, including a refused
                    // delimiter or span.
                    self.give_back(*object);
                    if (delimiter < X690_DELIM_PARENTHESIS || delimiter > X690_DELIM_NONE) {
                      self.misuse("make_group", "delimiter " + std::to_string(delimiter));
                      return X690_BAD_ARGUMENT;
                    }
                    if (!self.check_span("make_group", span)) return X690_BAD_HANDLE;
                    if (injected) return *injected;
                    // Taken into a local first, because `object` points into the list that insert
                    // may move.
                    Tokens inner = std::move(object->tokens);
                    *tree = self.insert(Kind::tree, {group(delimiter, std::move(inner), span)});
                    return X690_OK;
                  });
}

x690_status FakeHost::make_stream(void* context, const x690_tree* trees, size_t count,
                                  x690_stream* stream) {
  return dispatch(context, Op::make_stream,
                  [&](FakeHost& self, std::optional<x690_status> injected) {
                    if (!self.check_out("make_stream", stream)) return X690_BAD_ARGUMENT;
                    // Bounding the count first keeps the multiplication in the next test from
                    // wrapping to a small size.
                    if (count > PTRDIFF_MAX / sizeof(x690_tree) ||
                        !describes_memory(trees, count * sizeof(x690_tree)) ||
                        reinterpret_cast<std::uintptr_t>(trees) % alignof(x690_tree) != 0) {
                      self.misuse("make_stream", "trees that describe no memory");
                      return X690_BAD_ARGUMENT;
                    }
                    // Every tree is consumed, even after a bad one.
                    bool all_trees = true;
                    Tokens tokens;
                    for (std::size_t i = 0; i < count; ++i) {
                      // A tree listed twice is found live the first time and already given back
                      // the second, which records a misuse and fails the whole call.
                      Object* object = self.find("make_stream", trees[i], Kind::tree);
                      if (object == nullptr) {
                        all_trees = false;
                        continue;
                      }
                      self.give_back(*object);
                      tokens.push_back(std::move(object->tokens.front()));
                    }
                    // Reported only after the loop, so the good trees are gone as well and the
                    // caller has none left to release.
                    if (!all_trees) return X690_BAD_HANDLE;
                    if (injected) return *injected;
                    *stream = self.insert(Kind::stream, std::move(tokens));
                    return X690_OK;
                  });
}

x690_status FakeHost::fail(void* context, x690_str message) {
  return dispatch(context, Op::fail, [&](FakeHost& self, std::optional<x690_status> injected) {
    if (!self.check_text("fail", message)) return X690_BAD_ARGUMENT;
    // With an injected failure the message is not added to failures(), though the call is still
    // counted.
    if (injected) return *injected;
    self.failures_.emplace_back(from_c(message));
    return X690_OK;
  });
}

}  // namespace x690::fake
