// The table of misuses in tests/host/misuses.txt against the fake host: it must answer each as
// the header promises, as the compiler's host does inside rustc (tests/host_misuses.rs).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/x690_host.h"
#include "tests/core/fake_host.hpp"
#include "tests/core/std_text.hpp"

namespace x690::fake {
namespace {

// Runs small programs of host calls, one for each row of a text table, against the fake host and
// compares the statuses with those the row expects. The test at the end cuts a row into label,
// program and expected statuses; run then takes the program statement by statement, turns its
// words into handles, texts and pointers, makes the call and joins the status names. A result can
// be bound to a name that later statements use, so their order matters.
std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text of spaces alone has no first character to start from, and substr at npos would throw.
  if (first == std::string::npos) return "";
  // Both ends are inclusive, hence the + 1: in " ab " first is 1 and the last non-space is 2,
  // which gives length 2.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every part comes back trimmed. Empty text gives no parts, an empty part between two separators
// is kept, and one after a final separator is dropped, because getline then finds nothing left to
// read.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(trim(part));
  return parts;
}

// The result points into the caller's memory and owns nothing, so the text must outlive the call
// it is passed to.
x690_str text(std::string_view value) { return x690_str{value.data(), value.size()}; }

// An address 16 bytes below the top of the address space, aligned for any handle.
constexpr std::uintptr_t kTopOfMemory = UINTPTR_MAX - 15;

// The texts a row may name in place of a call's own: NULL with a length, a length above
// PTRDIFF_MAX, an end past the top of the address space, and NULL with length 0, the one that is
// memory.
std::optional<x690_str> named_text(const std::string& word) {
  if (word == "null_text") return x690_str{nullptr, 1};
  // The pointer is good and only the length is wrong. The cast comes before the addition so that
  // it is done unsigned; PTRDIFF_MAX + 1 would overflow as a signed sum.
  if (word == "long_text") return x690_str{"x", std::size_t{PTRDIFF_MAX} + 1};
  // Only 16 bytes remain from this address, so a length of 32 runs 16 past the top.
  if (word == "wrapping_text") return x690_str{reinterpret_cast<const char*>(kTopOfMemory), 32};
  if (word == "null_empty_text") return x690_str{nullptr, 0};
  if (word == "not_utf8") return x690_str{"\xff", 1};
  return std::nullopt;
}

// Runs one program of the table; the statuses by name, space-separated.
std::string run(const std::string& program) {
  // Taking the address of an entry is fine here: operator[] inserts a zero handle, and a std::map
  // never moves its entries when others are added.
  std::map<std::string, std::uint32_t> names;
  // An expansion of its own: another generation of handles and another call site.
  FakeHost earlier(kCallSite + 1, 1);
  {
    x690_str message{};
    // Seeds two names that a program can use without binding them: a stream and a span that come
    // from the other host, not from the one under test.
    EXPECT_EQ(
        earlier.vtable().parse(earlier.host()->context, text("1"), &names["earlier"], &message),
        X690_OK);
    EXPECT_EQ(earlier.vtable().call_site(earlier.host()->context, &names["earlier_span"]), X690_OK);
  }
  FakeHost fake;
  const x690_host_vtable& table = fake.vtable();
  void* cx = fake.host()->context;
  std::string statuses;
  for (const std::string& statement : split(program, ';')) {
    std::string bound;
    std::string call = statement;
    if (const std::size_t equals = statement.find('='); equals != std::string::npos) {
      bound = trim(statement.substr(0, equals));
      call = trim(statement.substr(equals + 1));
    }
    const std::size_t open = call.find('(');
    const std::string operation = call.substr(0, open);
    // Relies on the statement ending in its closing parenthesis. For "open(a)" the parenthesis is
    // at 4 and the size is 7, so 7 - 4 - 2 = 1 character is taken.
    std::vector<std::string> arguments = split(call.substr(open + 1, call.size() - open - 2), ',');
    // A blank between the parentheses splits into one empty part, which is no argument.
    if (!arguments.empty() && arguments.back().empty()) arguments.pop_back();
    const std::string last = arguments.empty() ? "" : arguments.back();
    const bool null = last == "null";
    const bool odd = last == "odd_out";
    // The word chooses the out pointer and must go before the arguments are numbered; make_stream
    // would otherwise read it as a tree.
    if (null || odd) arguments.pop_back();
    std::optional<x690_str> named;
    // The first word that names a text is taken out, so the handles after it move down: with
    // (long_text, s), value(0) is s. The loop has to stop there because erase invalidates the
    // iterator.
    for (auto at = arguments.begin(); at != arguments.end(); ++at) {
      if ((named = named_text(*at))) {
        arguments.erase(at);
        break;
      }
    }
    const auto own = [&](std::string_view value) { return named ? *named : text(value); };
    // A bound name wins over a number. A missing argument, or a word that is neither, throws and
    // so fails the test.
    const auto value = [&](std::size_t i) {
      const auto found = names.find(arguments.at(i));
      return found != names.end() ? found->second
                                  : static_cast<std::uint32_t>(std::stoul(arguments.at(i)));
    };
    // Stays 0 when the call writes nothing or is given another pointer, and 0 is then what a bound
    // name receives.
    std::uint32_t out = 0;
    x690_token token{};
    // One byte into storage that holds a token and more.
    alignas(x690_token) unsigned char room[2 * sizeof(x690_token)] = {};
    // One byte past an aligned start is misaligned for the type, while the doubled room keeps even
    // a whole token written there inside the array.
    std::uint32_t* out_ptr = null  ? nullptr
                             : odd ? reinterpret_cast<std::uint32_t*>(room + 1)
                                   : &out;
    x690_token* token_ptr = null ? nullptr : odd ? reinterpret_cast<x690_token*>(room + 1) : &token;
    const std::size_t made = fake.handles_made();
    x690_status status = X690_HOST_FAILURE;
    if (operation == "parse") {
      x690_str message{};
      status = table.parse(cx, own("x (y)"), out_ptr, &message);
    } else if (operation == "parse_with_null_message") {
      status = table.parse(cx, text("x (y)"), &out, nullptr);
    } else if (operation == "open") {
      status = table.open(cx, value(0), out_ptr);
    } else if (operation == "next" || operation == "contents") {
      status = table.next(cx, value(0), token_ptr);
      // Both words make the same call and differ only in which handle of the token can be bound.
      out = operation == "next" ? token.span : token.contents;
    } else if (operation == "release") {
      status = table.release(cx, value(0));
    } else if (operation == "call_site") {
      status = table.call_site(cx, out_ptr);
    } else if (operation == "make_punct") {
      status = table.make_punct(cx, value(0), value(1), value(2), out_ptr);
    } else if (operation == "make_ident") {
      status = table.make_ident(cx, own("x"), value(0), out_ptr);
    } else if (operation == "make_string") {
      status = table.make_string(cx, own("a"), value(0), out_ptr);
    } else if (operation == "make_group") {
      status = table.make_group(cx, value(0), value(1), value(2), out_ptr);
    } else if (operation == "make_stream") {
      std::vector<x690_tree> trees;
      for (std::size_t i = 0; i < arguments.size(); ++i) trees.push_back(value(i));
      status = table.make_stream(cx, trees.data(), trees.size(), out_ptr);
    } else if (operation == "make_stream_at") {
      const x690_tree here[2] = {0, 0};
      const x690_tree room[4] = {0, 0, 0, 0};
      const std::string& where = arguments.at(0);
      // The odd pointer starts one byte into four trees, so up to three trees can be read from it
      // within the array.
      const std::string& count = arguments.at(1);
      const x690_tree* trees =
          where == "odd"
              ? reinterpret_cast<const x690_tree*>(reinterpret_cast<const char*>(room) + 1)
          : where == "nowhere" ? nullptr
          : where == "here"    ? here
                               : reinterpret_cast<const x690_tree*>(kTopOfMemory);
      // The last branch above takes any other word as the top of memory, so a misspelt one has to
      // be caught here.
      EXPECT_TRUE(where == "odd" || where == "nowhere" || where == "here" || where == "top")
          << where;
      // With trees of four bytes and a 64-bit size_t, long_count is 2^61, whose 2^63 bytes are one
      // more than PTRDIFF_MAX, and wrapping_count is 2^62, whose byte size wraps to 0.
      status = table.make_stream(cx, trees,
                                 count == "long_count"       ? PTRDIFF_MAX / sizeof(x690_tree) + 1
                                 : count == "wrapping_count" ? SIZE_MAX / sizeof(x690_tree) + 1
                                                             : std::stoul(count),
                                 out_ptr);
    } else if (operation == "fail") {
      status = table.fail(cx, own("failed"));
    } else {
      ADD_FAILURE() << "unknown operation " << operation;
    }
    if (!statuses.empty()) statuses += ' ';
    statuses += std_view(status_name(status));
    // A refused call that made a handle leaks it: the caller never learns the handle.
    if (status != X690_OK && fake.handles_made() != made) statuses += "+made";
    // Binds after a refused call too, so a later statement can pass on whatever the refusal left
    // in out.
    if (!bound.empty()) names[bound] = out;
  }
  return statuses;
}

TEST(FakeHost, AnswersEveryMisuseAsTheHeaderSays) {
  std::ifstream file(X690_SOURCE_DIR "/tests/host/misuses.txt");
  ASSERT_TRUE(file) << "cannot read tests/host/misuses.txt";
  std::size_t rows = 0;
  for (std::string line; std::getline(file, line);) {
    // The blank check comes first, so line[0] exists. A '#' marks a comment only in the first
    // column.
    if (trim(line).empty() || line[0] == '#') continue;
    const std::vector<std::string> columns = split(line, '|');
    ASSERT_EQ(columns.size(), 3u) << line;
    EXPECT_EQ(run(columns[1]), columns[2]) << columns[0];
    ++rows;
  }
  // Keeps a table that was emptied or cut short from passing with little or nothing checked.
  EXPECT_GE(rows, 20u);
}

}  // namespace
}  // namespace x690::fake
