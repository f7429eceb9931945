// Both C entry points over the tokens of arbitrary text, from a fake compiler that may fail any
// one operation: every expansion ends in an array or a compile error, or in a reported failure,
// with every handle given back exactly once and the table never misused. And a dotted identifier
// gives the octets or the fault of its text with the spacing between tokens taken out, however
// it is tokenised: numbers split at their dots or joined across them, punctuation joint or
// alone, any run of tokens in invisible groups.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/reference.hpp"
#include "host/x690_host.h"
#include "src/byte_array.hpp"
#include "src/oid.hpp"
#include "tests/core/fake_host.hpp"
#include "tests/core/std_text.hpp"

namespace {

using x690::reference::require;
namespace fake = x690::fake;

// Every token at its own span, and brace groups made invisible, as a macro_rules! fragment
// leaves them: the lexer cannot spell those.
void respan(fake::Tokens& tokens, x690_span& next_span) {
  for (fake::Token& token : tokens) {
    token.span = next_span++;
    if (token.kind != X690_TREE_GROUP) continue;
    token.span_open = token.span;
    if (token.delimiter == X690_DELIM_BRACE) token.delimiter = X690_DELIM_NONE;
    respan(token.contents, next_span);
  }
}

// The invocation's tokens as the fake lexes `text`; text it cannot lex is one literal.
fake::Tokens invocation(std::string_view text) {
  std::string message;
  fake::Tokens tokens =
      fake::lex(text, 1, message).value_or(fake::Tokens{fake::literal(std::string(text))});
  x690_span next_span = 1;
  respan(tokens, next_span);
  return tokens;
}

bool is_array_text(std::string_view text) {
  if (text == "[0]") return true;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']' || (text.size() - 2) % 6 != 0) {
    return false;
  }
  for (std::size_t i = 1; i + 1 < text.size(); i += 6) {
    const std::string_view entry = text.substr(i, 6);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (entry.substr(0, 2) != "0x" || !hex(entry[2]) || !hex(entry[3]) || entry.substr(4) != ", ") {
      return false;
    }
  }
  return true;
}

bool is_compile_error(const fake::Tokens& tokens) {
  static constexpr std::string_view kPath[] = {":", ":", "core", ":", ":", "compile_error", "!"};
  if (tokens.size() != 8) return false;
  for (std::size_t i = 0; i < 7; ++i) {
    if (tokens[i].text != kPath[i]) return false;
  }
  const fake::Token& braces = tokens[7];
  return braces.kind == X690_TREE_GROUP && braces.delimiter == X690_DELIM_BRACE &&
         braces.contents.size() == 1 && braces.contents[0].kind == X690_TREE_LITERAL &&
         braces.contents[0].text.front() == '"';
}

using Expander = x690_status (*)(const x690_host*, x690_stream, x690_stream*) noexcept;

void check(Expander expander, const fake::Tokens& input, FuzzedDataProvider& entropy) {
  fake::FakeHost fake;
  std::optional<fake::Op> failing;
  if (entropy.remaining_bytes() > 0 && entropy.ConsumeBool()) {
    failing = fake::kAllOps[entropy.ConsumeIntegralInRange<std::size_t>(0, fake::kOpCount - 1)];
    const auto status =
        entropy.ConsumeIntegralInRange<x690_status>(X690_LEX_ERROR, X690_HOST_FAILURE);
    fake.fail_on(*failing, entropy.ConsumeIntegralInRange<std::size_t>(1, 12), status);
  }
  x690_stream handle = 0;
  const x690_status status = expander(fake.host(), fake.stream(input), &handle);
  if (status == X690_OK) {
    const std::optional<fake::Tokens> output = fake.take(handle);
    require(output.has_value(), "the output is a live stream");
    if (fake.parsed().empty()) {
      require(is_compile_error(*output), "without lexing, the output is a compile error");
    } else {
      require(fake.parsed().size() == 1 && is_array_text(fake.parsed()[0]),
              "the one text lexed is an array");
      std::string message;
      require(*output == fake::lex(fake.parsed()[0], fake::kCallSite, message).value(),
              "the output is the lexed array");
    }
  } else {
    require(status == X690_EXPANSION_FAILED && failing.has_value(),
            "only a failing host operation fails the expansion");
    require(fake.failures().size() == 1, "a failed expansion says why, once");
  }
  require(fake.misuses().empty(), "the table is never misused");
  require(fake.live_handles().empty() && fake.handles_given_back() == fake.handles_made(),
          "every handle is given back exactly once");
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_dot(const fake::Token& token) { return token.kind == X690_TREE_PUNCT && token.text == "."; }

// `tokens` tokenised another way that writes out as the same text.
fake::Tokens retokenised(const fake::Tokens& tokens, FuzzedDataProvider& entropy) {
  fake::Tokens out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    fake::Token token = tokens[i];
    const bool choose = entropy.remaining_bytes() > 0 && entropy.ConsumeBool();
    if (token.kind == X690_TREE_GROUP) {
      token.contents = retokenised(token.contents, entropy);
    } else if (token.kind == X690_TREE_PUNCT && choose) {
      token.spacing = token.spacing == X690_SPACING_JOINT ? X690_SPACING_ALONE : X690_SPACING_JOINT;
    } else if (token.kind == X690_TREE_LITERAL && choose) {
      const std::size_t dot = token.text.find('.');
      if (dot != std::string::npos && is_digits(token.text.substr(0, dot)) &&
          is_digits(token.text.substr(dot + 1))) {
        // "1.2" as the three tokens "1", ".", "2".
        out.push_back(fake::literal(token.text.substr(0, dot), token.span));
        out.push_back(fake::punct('.', X690_SPACING_ALONE, token.span));
        token.text.erase(0, dot + 1);
      } else if (is_digits(token.text) && i + 2 < tokens.size() && is_dot(tokens[i + 1]) &&
                 tokens[i + 2].kind == X690_TREE_LITERAL && is_digits(tokens[i + 2].text)) {
        // "1", ".", "2" as the float "1.2".
        token.text += '.' + tokens[i + 2].text;
        i += 2;
      }
    }
    out.push_back(std::move(token));
  }
  // A run of the tokens inside an invisible group, which reads as if it were absent.
  if (!out.empty() && entropy.remaining_bytes() > 0 && entropy.ConsumeBool()) {
    const std::size_t first = entropy.ConsumeIntegralInRange<std::size_t>(0, out.size() - 1);
    const std::size_t last = entropy.ConsumeIntegralInRange<std::size_t>(first, out.size());
    fake::Tokens run(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(last)));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(first),
              out.begin() + static_cast<std::ptrdiff_t>(last));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(first),
               fake::group(X690_DELIM_NONE, std::move(run), 1));
  }
  return out;
}

// A dotted identifier made of the bytes: digits, dots, plus signs and white space, perhaps after
// "rel" and a space. `canonical` is what it reads as: white space gone, except one space between
// two numbers and after "rel".
void dotted_identifier(std::string_view bytes, std::string& text, std::string& canonical) {
  static constexpr char kAlphabet[] = "0123456789..+  \n";
  text.clear();
  canonical.clear();
  if (!bytes.empty() && (bytes.front() & 1) != 0) {
    text = "rel ";
    canonical = "rel ";
    bytes.remove_prefix(1);
  }
  bool spaced = false;
  for (const char byte : bytes) {
    const char c = kAlphabet[static_cast<unsigned char>(byte) % (sizeof kAlphabet - 1)];
    text += c;
    if (c == ' ' || c == '\n') {
      spaced = true;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    if (spaced && digit && !canonical.empty() && canonical.back() >= '0' &&
        canonical.back() <= '9') {
      canonical += ' ';
    }
    canonical += c;
    spaced = false;
  }
}

fake::Tokens oid_expansion(const fake::Tokens& input) {
  fake::FakeHost fake;
  x690_stream handle = 0;
  require(x690_encode_oid(fake.host(), fake.stream(input), &handle) == X690_OK,
          "a host that never fails gives an expansion");
  return fake.take(handle).value();
}

// What encode_oid! must expand `canonical` to, from the pure reader.
fake::Tokens expected_oid_expansion(std::string_view canonical) {
  const x690::Expected<x690::OidOctets, x690::OidFault> encoding =
      x690::encode_dotted(x690::text_view(canonical));
  std::string message;
  if (!encoding.has_value()) {
    const std::string literal =
        "\"Invalid OID(" + std::string(x690::std_view(x690::reason(encoding.error()))) + ")\"";
    return fake::lex("::core::compile_error!{" + literal + "}", fake::kCallSite, message).value();
  }
  const std::string array =
      encoding.value().is_lone_zero_arc()
          ? "[0]"
          : std::string(x690::std_view(x690::render_byte_array(encoding.value().octets()).view()));
  return fake::lex(array, fake::kCallSite, message).value();
}

void check_dotted(std::string_view bytes, FuzzedDataProvider& entropy) {
  std::string text;
  std::string canonical;
  dotted_identifier(bytes, text, canonical);
  std::string message;
  const fake::Tokens tokens = fake::lex(text, 1, message).value();
  require(oid_expansion(retokenised(tokens, entropy)) == expected_oid_expansion(canonical),
          "a dotted identifier reads alike however it is tokenised");
}

}  // namespace

// The text before the first NUL is the invocation; the bytes after it choose the operation
// that fails, if any.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const fake::Tokens tokens = invocation(bytes.substr(0, nul));
  const std::string_view rest = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);
  FuzzedDataProvider failures(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
#define X690_CHECK(name) check(x690_##name, tokens, failures);
  X690_EXPANDERS(X690_CHECK)
#undef X690_CHECK
  check_dotted(bytes, failures);
  return 0;
}
