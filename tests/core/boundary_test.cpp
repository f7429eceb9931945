// The C entry points against a fake compiler: what they expand to, and that no input, failing
// host operation or failed allocation makes them crash, leak a handle or give one back twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/host.hpp"
#include "host/x690_host.h"
#include "src/expansion_error.hpp"
#include "tests/core/fake_host.hpp"

namespace {

// While armed, the allocation of the code under test numbered `fail_at` (from 1) throws. The
// fake's own allocations are not counted: they stand for the compiler's.
std::size_t fail_at = 0;
std::size_t allocations = 0;

void* allocate(std::size_t size) {
  if (fail_at != 0 && !x690::fake::FakeHost::inside_call() && ++allocations == fail_at) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace x690::fake {
namespace {

using Expander = x690_status (*)(const x690_host*, x690_stream, x690_stream*) noexcept;

struct CompileError {
  std::string message;
  x690_span span = kCallSite;
};

// The array text the expander lexes, or the compile error it builds.
using Expansion = std::variant<std::string, CompileError>;

struct Case {
  Tokens input;
  Expansion expected;
};

// `literal_text` is the string literal as the host spells it, quotes and escapes included.
Tokens compile_error(std::string literal_text, x690_span start, x690_span end) {
  return {
      punct(':', X690_SPACING_JOINT, start),
      punct(':', X690_SPACING_ALONE, start),
      ident("core", start),
      punct(':', X690_SPACING_JOINT, start),
      punct(':', X690_SPACING_ALONE, start),
      ident("compile_error", start),
      punct('!', X690_SPACING_ALONE, start),
      group(X690_DELIM_BRACE, {literal(std::move(literal_text), end)}, end),
  };
}

Tokens compile_error(const CompileError& error) {
  return compile_error('"' + error.message + '"', error.span, error.span);
}

// Every handle made was given back exactly once, and the table was never misused.
void expect_balanced(const FakeHost& fake) {
  EXPECT_EQ(fake.misuses(), std::vector<std::string>{});
  EXPECT_EQ(fake.live_handles(), std::vector<std::uint32_t>{});
  EXPECT_EQ(fake.handles_given_back(), fake.handles_made());
}

// Runs `expander` over `input` and, on X690_OK, takes the output back from it.
x690_status expand(FakeHost& fake, Expander expander, const Tokens& input, Tokens& output) {
  x690_stream handle = 0;
  const x690_status status = expander(fake.host(), fake.stream(input), &handle);
  if (status == X690_OK) output = fake.take(handle).value_or(Tokens{});
  return status;
}

void expect_expansions(Expander expander, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + describe(c.input));
    FakeHost fake;
    Tokens output;
    ASSERT_EQ(expand(fake, expander, c.input, output), X690_OK);
    if (const auto* array = std::get_if<std::string>(&c.expected)) {
      EXPECT_EQ(fake.parsed(), std::vector<std::string>{*array});
      std::string message;
      EXPECT_EQ(output, lex(*array, kCallSite, message).value());
    } else {
      EXPECT_EQ(fake.parsed(), std::vector<std::string>{});
      EXPECT_EQ(output, compile_error(std::get<CompileError>(c.expected)));
    }
    EXPECT_EQ(fake.failures(), std::vector<std::string>{});
    expect_balanced(fake);
  }
}

const CompileError kUnreadable{"Invalid OID(Could not parse OID)"};

// Inputs as the compiler tokenizes them: "1.2" is one float literal.
const std::vector<Case>& encode_oid_cases() {
  static const std::vector<Case> cases = {
      {{literal("1.2"), punct('.'), literal("840.113549")},
       "[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, ]"},
      {{ident("rel"), literal("8571.3"), punct('.'), literal("2")}, "[0xc2, 0x7b, 0x03, 0x02, ]"},
      {{group(X690_DELIM_NONE, {literal("2.5"), punct('.'), literal("4")})}, "[0x55, 0x04, ]"},
      {{literal("0")}, "[0]"},
      {{}, kUnreadable},
      {{group(X690_DELIM_PARENTHESIS, {literal("1.2")})}, kUnreadable},
      {{punct('-'), literal("1.2")}, kUnreadable},
      {{literal("1.2"), punct('.'), ident("x")}, kUnreadable},
      {{literal("7")},
       CompileError{"Invalid OID(Need at least two components for non-relative oid)"}},
      // The text is made from the tokens, whatever their spacing and grouping.
      {{literal("1.2"), punct('.'), punct('+'), literal("840")}, "[0x2a, 0x86, 0x48, ]"},
      {{group(X690_DELIM_NONE, {}), ident("rel"), punct('+'), literal("5")}, "[0x05, ]"},
      {{ident("rel"), group(X690_DELIM_NONE, {literal("5.6")})}, "[0x05, 0x06, ]"},
      {{group(X690_DELIM_NONE, {group(X690_DELIM_NONE, {literal("2.5")}), punct('.')}),
        literal("4")},
       "[0x55, 0x04, ]"},
      {{ident("rel")}, kUnreadable},
      {{literal("1.2"), punct('.'), literal("8"), literal("40")}, kUnreadable},
      {{literal("1.2"), punct('.'), literal("3"), group(X690_DELIM_NONE, {literal("5")})},
       kUnreadable},
      {{literal("3.1")}, CompileError{"Invalid OID(First components are too big)"}},
  };
  return cases;
}

// Spans are distinct so that each fault shows where it is placed.
const std::vector<Case>& encode_int_cases() {
  static const std::vector<Case> cases = {
      {{literal("0x0100", 11)}, "[0x01, 0x00, ]"},
      {{literal("0", 11)}, "[]"},
      {{group(X690_DELIM_NONE, {literal("5u8", 12)}, 11)}, "[0x05, ]"},
      {{}, CompileError{"unexpected end of input, expected integer literal"}},
      {{ident("x", 11)}, CompileError{"expected integer literal", 11}},
      {{punct('-', X690_SPACING_ALONE, 11), literal("5", 12)},
       CompileError{"invalid digit found in string", 11}},
      {{literal("18446744073709551616", 11)},
       CompileError{"number too large to fit in target type", 11}},
      {{literal("1", 11), literal("2", 12)}, CompileError{"unexpected token", 12}},
      {{punct('+', X690_SPACING_ALONE, 11), literal("5", 12)},
       CompileError{"expected integer literal", 11}},
      // A host may keep a negative number as one literal, as `Literal::i32_unsuffixed(-5)` makes
      // it.
      {{literal("-5", 11)}, CompileError{"invalid digit found in string", 11}},
      {{punct('-', X690_SPACING_ALONE, 11), literal("-5", 12)},
       CompileError{"expected integer literal", 11}},
  };
  return cases;
}

// Every entry point of X690_EXPANDERS with its cases: an expander listed without
// <name>_cases() above does not compile.
struct Suite {
  const char* name;
  Expander expander;
  const std::vector<Case>& cases;
};
const Suite kSuites[] = {
#define X690_SUITE(name) {"x690_" #name, x690_##name, name##_cases()},
    X690_EXPANDERS(X690_SUITE)
#undef X690_SUITE
};

TEST(Entry, ExpandsToTheArrayOrACompileErrorAtTheFault) {
  for (const Suite& suite : kSuites) {
    SCOPED_TRACE(suite.name);
    expect_expansions(suite.expander, suite.cases);
  }
}

// Through the entry points a fault has one span; a range is split between path and message.
TEST(ToCompileError, PutsThePathAtTheStartAndTheMessageAtTheEnd) {
  FakeHost fake;
  const Host host(*fake.host());
  const std::string_view message = "a \"quoted\" \\ text";
  fake.span(3);
  fake.span(4);
  TokenStream error = to_compile_error(
      host, ExpansionError{CharBuffer(message.data(), message.size()), {Span(3), Span(4)}});
  EXPECT_EQ(fake.take(error.take()), compile_error(R"("a \"quoted\" \\ text")", 3, 4));
  expect_balanced(fake);
}

TEST(Entry, MakesTheSameHostCallsForEveryExpansionOfAKind) {
  const struct {
    Expander expander;
    Tokens input;
    std::string counts;
  } cases[] = {
      {x690_encode_oid, {literal("1.2")}, "parse 1, open 1, next 2, release 1"},
      {x690_encode_oid, {literal("0")}, "parse 1, open 1, next 2, release 1"},
      {x690_encode_oid,
       {literal("1.2"), group(X690_DELIM_NONE, {punct('.'), literal("3")})},
       "parse 1, open 2, next 6, release 2"},
      {x690_encode_oid,
       {literal("3.1")},
       "open 1, next 2, release 1, call_site 1, make_punct 5, make_ident 2, make_string 1, "
       "make_group 1, make_stream 2"},
      {x690_encode_int, {literal("0x0100")}, "parse 1, open 1, next 2, release 1"},
      {x690_encode_int,
       {literal("1"), literal("2")},
       "open 1, next 2, release 1, make_punct 5, make_ident 2, make_string 1, make_group 1, "
       "make_stream 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + describe(c.input));
    FakeHost fake;
    Tokens output;
    ASSERT_EQ(expand(fake, c.expander, c.input, output), X690_OK);
    EXPECT_EQ(fake.call_counts(), c.counts);
  }
}

// Every call of every operation in turn is made to fail, until the expansion no longer gets
// that far.
TEST(Entry, AFailingHostOperationIsAFailedExpansionThatGivesEveryHandleBack) {
  std::size_t failures_injected = 0;
  for (const Suite& suite : kSuites) {
    for (const Case& c : suite.cases) {
      for (const Op op : kAllOps) {
        for (std::size_t nth = 1;; ++nth) {
          SCOPED_TRACE(testing::Message() << "input: " << describe(c.input) << ", call " << nth
                                          << " of " << name(op) << " fails");
          FakeHost fake;
          fake.fail_on(op, nth, X690_HOST_FAILURE);
          Tokens output;
          const x690_status status = expand(fake, suite.expander, c.input, output);
          if (fake.calls(op) < nth) {
            EXPECT_EQ(status, X690_OK);
            break;
          }
          ++failures_injected;
          if (op == Op::release) {
            // Nothing is left to do with a handle the host would not take back.
            EXPECT_EQ(status, X690_OK);
          } else {
            EXPECT_EQ(status, X690_EXPANSION_FAILED);
            EXPECT_EQ(fake.failures(),
                      std::vector<std::string>{"x690-literals: the compiler refused `" +
                                               std::string(name(op)) + "` (HOST_FAILURE)"});
          }
          expect_balanced(fake);
          ASSERT_LT(nth, 100u) << "the expansion never stops calling " << name(op);
        }
      }
    }
  }
  EXPECT_GT(failures_injected, 100u);
}

TEST(Entry, AFailingFailIsStillAFailedExpansion) {
  FakeHost fake;
  fake.fail_on(Op::open, 1, X690_HOST_FAILURE);
  fake.fail_on(Op::fail, 1, X690_HOST_FAILURE);
  Tokens output;
  EXPECT_EQ(expand(fake, x690_encode_oid, {literal("1.2")}, output), X690_EXPANSION_FAILED);
  EXPECT_EQ(fake.calls(Op::fail), 1u);
  expect_balanced(fake);
}

TEST(Entry, ALexErrorOnGeneratedTextFailsAsAnUnwrapWould) {
  const struct {
    Expander expander;
    Tokens input;
  } cases[] = {
      {x690_encode_oid, {literal("1.2")}},
      {x690_encode_oid, {literal("0")}},
      {x690_encode_int, {literal("7")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + describe(c.input));
    FakeHost fake;
    fake.fail_on(Op::parse, 1, X690_LEX_ERROR);
    Tokens output;
    EXPECT_EQ(expand(fake, c.expander, c.input, output), X690_EXPANSION_FAILED);
    EXPECT_EQ(fake.failures(),
              std::vector<std::string>{
                  "called `Result::unwrap()` on an `Err` value: LexError { injected }"});
    expect_balanced(fake);
  }
}

// Every allocation of the expansion in turn fails, until one completes without reaching it.
TEST(Entry, AFailedAllocationIsAFailedExpansionThatGivesEveryHandleBack) {
  for (const Suite& suite : kSuites) {
    for (const Case& c : suite.cases) {
      for (std::size_t nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message()
                     << "input: " << describe(c.input) << ", allocation " << nth << " fails");
        FakeHost fake;
        const x690_stream input = fake.stream(c.input);
        x690_stream output = 0;
        allocations = 0;
        fail_at = nth;
        const x690_status status = suite.expander(fake.host(), input, &output);
        fail_at = 0;
        if (allocations < nth) {
          // Every expansion allocates: one that never reached its first allocation armed to fail
          // was not counted, and nothing here was tested.
          ASSERT_GT(nth, 1u) << "no allocation of the expansion was counted";
          ASSERT_EQ(status, X690_OK);
          EXPECT_TRUE(fake.take(output).has_value());
          expect_balanced(fake);
          break;
        }
        EXPECT_EQ(status, X690_EXPANSION_FAILED);
        EXPECT_EQ(fake.failures(),
                  std::vector<std::string>{"x690-literals: out of memory while expanding"});
        expect_balanced(fake);
        ASSERT_LT(nth, 1000u) << "the expansion never stops allocating";
      }
    }
  }
}

// Describing a refused operation allocates too: when that fails, the host still hears why.
TEST(Entry, AFailedAllocationWhileReportingAHostFailureIsStillReported) {
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
    FakeHost fake;
    fake.fail_on(Op::open, 1, X690_HOST_FAILURE);
    const x690_stream input = fake.stream({literal("1.2")});
    x690_stream output = 0;
    allocations = 0;
    fail_at = nth;
    EXPECT_EQ(x690_encode_oid(fake.host(), input, &output), X690_EXPANSION_FAILED);
    fail_at = 0;
    expect_balanced(fake);
    if (allocations < nth) {
      EXPECT_EQ(fake.failures(), std::vector<std::string>{
                                     "x690-literals: the compiler refused `open` (HOST_FAILURE)"});
      break;
    }
    EXPECT_EQ(fake.failures(),
              std::vector<std::string>{"x690-literals: out of memory while expanding"});
    ASSERT_LT(nth, 100u) << "the report never stops allocating";
  }
}

TEST(Entry, RefusesATableItCannotUse) {
  FakeHost fake;
  x690_stream output = 0;
  EXPECT_EQ(x690_encode_oid(nullptr, 1, &output), X690_BAD_ARGUMENT);
  // With a usable table the input is consumed even when there is nowhere to put the output.
  EXPECT_EQ(x690_encode_oid(fake.host(), fake.stream({}), nullptr), X690_BAD_ARGUMENT);
  EXPECT_EQ(x690_encode_int(fake.host(), fake.stream({}), nullptr), X690_BAD_ARGUMENT);
  EXPECT_TRUE(fake.live_handles().empty());
  EXPECT_EQ(fake.call_counts(), "release 2");

  x690_host_vtable newer = fake.vtable();
  ++newer.abi_version;
  x690_host_vtable shorter = fake.vtable();
  shorter.size -= sizeof(void*);
  std::vector<std::pair<std::string, x690_host_vtable>> unusable = {{"newer", newer},
                                                                    {"shorter", shorter}};
#define X690_WITHOUT(operation)                                \
  unusable.emplace_back("without " #operation, fake.vtable()); \
  unusable.back().second.operation = nullptr;
  X690_HOST_OPERATIONS(X690_WITHOUT)
#undef X690_WITHOUT
  for (const auto& [name, vtable] : unusable) {
    const x690_host host{&vtable, fake.host()->context};
    EXPECT_EQ(x690_encode_oid(&host, fake.stream({}), &output), X690_VERSION_MISMATCH) << name;
    EXPECT_EQ(x690_encode_int(&host, fake.stream({}), &output), X690_VERSION_MISMATCH) << name;
  }
  EXPECT_EQ(fake.call_counts(), "release 2");
}

// A token the header does not define is the host breaking the contract, whichever field is off.
TEST(Entry, ATokenOfAnUnknownKindOrDelimiterIsAFailedExpansion) {
  Token unknown_kind = ident("x");
  unknown_kind.kind = 7;
  const struct {
    Token token;
    std::string failure;
  } cases[] = {
      {unknown_kind, "x690-literals: the compiler's `next` reported an unknown kind of token"},
      {group(0, {}), "x690-literals: the compiler's `next` reported an unknown delimiter"},
      {group(X690_DELIM_NONE + 1, {literal("1")}),
       "x690-literals: the compiler's `next` reported an unknown delimiter"},
  };
  for (const auto& c : cases) {
    for (const Suite& suite : kSuites) {
      SCOPED_TRACE(std::string(suite.name) + ", input: " + describe({c.token}));
      FakeHost fake;
      Tokens output;
      EXPECT_EQ(expand(fake, suite.expander, {c.token}, output), X690_EXPANSION_FAILED);
      EXPECT_EQ(fake.failures(), std::vector<std::string>{c.failure});
      expect_balanced(fake);
    }
  }
}

// A host whose every stream is one punctuation character, `lone_punct`, until it is read.
std::uint32_t lone_punct = 0;
x690_status next_lone_punct(void*, x690_cursor, x690_token* token) noexcept {
  token->kind = lone_punct == 0 ? X690_TREE_END : X690_TREE_PUNCT;
  token->punct = std::exchange(lone_punct, 0);
  return X690_OK;
}

// Punctuation is a Unicode scalar value: anything else is the host breaking the contract, which
// neither macro may take for the user's fault.
TEST(Entry, PunctuationThatIsNotAScalarValueIsAFailedExpansion) {
  for (const std::uint32_t punct : {0xd800u, 0xdfffu, 0x110000u}) {
    for (const Suite& suite : kSuites) {
      SCOPED_TRACE(testing::Message() << suite.name << ", punctuation 0x" << std::hex << punct);
      FakeHost fake;
      x690_host_vtable table = fake.vtable();
      table.next = next_lone_punct;
      lone_punct = punct;
      const x690_host host{&table, fake.host()->context};
      x690_stream output = 0;
      EXPECT_EQ(suite.expander(&host, fake.stream({literal("5")}), &output), X690_EXPANSION_FAILED);
      EXPECT_EQ(fake.failures(),
                std::vector<std::string>{"x690-literals: the compiler's `next` reported "
                                         "punctuation that is not a Unicode scalar value"});
      expect_balanced(fake);
    }
  }
}

// Hosts that return text describing no memory.
x690_status next_with_null_text(void*, x690_cursor, x690_token* token) noexcept {
  token->kind = X690_TREE_IDENT;
  token->text = x690_str{nullptr, 5};
  return X690_OK;
}
x690_status next_with_endless_text(void*, x690_cursor, x690_token* token) noexcept {
  token->kind = X690_TREE_LITERAL;
  token->text = x690_str{"5", SIZE_MAX};
  return X690_OK;
}
x690_status next_with_long_text(void*, x690_cursor, x690_token* token) noexcept {
  token->kind = X690_TREE_LITERAL;
  token->text = x690_str{"5", std::size_t{PTRDIFF_MAX} + 1};
  return X690_OK;
}
x690_status next_with_wrapping_text(void*, x690_cursor, x690_token* token) noexcept {
  token->kind = X690_TREE_IDENT;
  token->text = x690_str{reinterpret_cast<const char*>(UINTPTR_MAX - 15), 32};
  return X690_OK;
}
x690_status parse_with_null_message(void*, x690_str, x690_stream*, x690_str* message) noexcept {
  *message = x690_str{nullptr, 3};
  return X690_LEX_ERROR;
}

// Text the host returns that describes no memory is never read: the host broke the contract.
TEST(Entry, TextFromTheHostThatDescribesNoMemoryIsAFailedExpansion) {
  const std::string next_failure =
      "x690-literals: the compiler's `next` reported a text that describes no memory";
  const struct {
    decltype(x690_host_vtable::next) next;
    decltype(x690_host_vtable::parse) parse;
    std::string failure;
  } cases[] = {
      {next_with_null_text, nullptr, next_failure},
      {next_with_endless_text, nullptr, next_failure},
      {next_with_long_text, nullptr, next_failure},
      {next_with_wrapping_text, nullptr, next_failure},
      {nullptr, parse_with_null_message,
       "x690-literals: the compiler's `parse` reported a message that describes no memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    FakeHost fake;
    x690_host_vtable table = fake.vtable();
    if (c.next != nullptr) table.next = c.next;
    if (c.parse != nullptr) table.parse = c.parse;
    const x690_host host{&table, fake.host()->context};
    x690_stream output = 0;
    EXPECT_EQ(x690_encode_int(&host, fake.stream({literal("5")}), &output), X690_EXPANSION_FAILED);
    EXPECT_EQ(fake.failures(), std::vector<std::string>{c.failure});
  }
}

// Any status but OK is the compiler refusing the operation, named in the failure; only `parse`'s
// LEX_ERROR is a lexing failure, and a status the header does not define is named as it says.
TEST(Entry, ARefusedOperationIsAFailedExpansionNamingItsStatus) {
  std::vector<std::pair<x690_status, std::string>> refusals;
#define X690_REFUSAL(status) \
  if (X690_##status != X690_OK) refusals.emplace_back(X690_##status, #status);
  X690_HOST_STATUSES(X690_REFUSAL)
#undef X690_REFUSAL
  refusals.emplace_back(X690_VERSION_MISMATCH + 1, "UNKNOWN_STATUS");
  for (const Op op : {Op::open, Op::next, Op::call_site, Op::make_punct, Op::make_ident,
                      Op::make_string, Op::make_group, Op::make_stream}) {
    for (const auto& [status, status_name] : refusals) {
      SCOPED_TRACE(std::string(name(op)) + " answers " + status_name);
      FakeHost fake;
      fake.fail_on(op, 1, status);
      x690_stream out = 0;
      EXPECT_EQ(x690_encode_oid(fake.host(), fake.stream({literal("3.1")}), &out),
                X690_EXPANSION_FAILED);
      EXPECT_EQ(fake.failures(),
                std::vector<std::string>{"x690-literals: the compiler refused `" +
                                         std::string(name(op)) + "` (" + status_name + ")"});
    }
  }
}

// A stream of 0 from `parse` would reach the caller as an expansion it cannot use.
TEST(Entry, AParseThatGivesNoStreamIsAFailedExpansion) {
  FakeHost fake;
  x690_host_vtable table = fake.vtable();
  table.parse = [](void*, x690_str, x690_stream* stream, x690_str*) noexcept {
    *stream = 0;
    return X690_OK;
  };
  const x690_host host{&table, fake.host()->context};
  x690_stream output = 1;
  EXPECT_EQ(x690_encode_oid(&host, fake.stream({literal("1.2")}), &output), X690_EXPANSION_FAILED);
  EXPECT_EQ(x690_encode_int(&host, fake.stream({literal("5")}), &output), X690_EXPANSION_FAILED);
  const std::string failure = "x690-literals: the compiler's `parse` returned no stream";
  EXPECT_EQ(fake.failures(), (std::vector<std::string>{failure, failure}));
}

// The accounting above is only as good as the fake's eye for misuse.
TEST(FakeHost, RecordsEveryMisuseOfAHandle) {
  FakeHost fake;
  const x690_host_vtable& table = fake.vtable();
  void* context = fake.host()->context;
  const x690_stream stream = fake.stream({literal("1")});
  x690_cursor cursor = 0;
  x690_token token{};
  EXPECT_EQ(table.next(context, 0, &token), X690_BAD_HANDLE);
  EXPECT_EQ(table.open(context, stream, &cursor), X690_OK);
  EXPECT_EQ(table.open(context, stream, &cursor), X690_BAD_HANDLE);
  EXPECT_EQ(table.release(context, stream), X690_BAD_HANDLE);
  EXPECT_EQ(table.open(context, cursor, &cursor), X690_BAD_HANDLE);
  EXPECT_EQ(table.next(context, cursor, nullptr), X690_BAD_ARGUMENT);
  EXPECT_EQ(table.release(context, cursor), X690_OK);
  EXPECT_EQ(table.release(context, cursor), X690_BAD_HANDLE);
  x690_tree tree = 0;
  EXPECT_EQ(table.make_ident(context, x690_str{"core", 4}, 0, &tree), X690_BAD_HANDLE);
  EXPECT_EQ(table.make_ident(context, x690_str{"1x", 2}, 5, &tree), X690_BAD_ARGUMENT);
  EXPECT_EQ(table.make_string(context, x690_str{"\xff", 1}, 5, &tree), X690_BAD_ARGUMENT);
  EXPECT_EQ(fake.misuses(), (std::vector<std::string>{
                                "next: handle 0 was never made",
                                "open: handle 1 was already given back",
                                "release: handle 1 was already given back",
                                "open: handle 2 is of another kind",
                                "next: a NULL out-parameter",
                                "release: handle 2 was already given back",
                                "make_ident: span 0 is not of this expansion",
                                "make_ident: `1x`",
                                "make_string: text that is not UTF-8",
                            }));
  EXPECT_EQ(fake.live_handles(), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace x690::fake
