// The view of text owned elsewhere that the core reads and writes text through.
#include "src/vocabulary/text_view.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

using namespace std::string_view_literals;

// Checks TextView's construction, comparison, find, substr and remove_prefix against tables of
// cases. Each test loops over its arrays and names the failing case in its message. Results that
// are text go through std_view first, so they are compared by the standard library and not by
// TextView's own equality, which has a test to itself. Several cases hold a NUL or have more bytes
// after the view, because the size and not a terminator must bound what is read.
constexpr std::size_t npos = TextView::npos;

// Usable where the core needs a constant, such as the "rel " marker.
static_assert(TextView("rel ").size() == 4);
// Taking a part and comparing it must also work in a constant expression; a break here stops the
// build.
static_assert(TextView("rel 5").substr(0, 4) == TextView("rel "));

// Goes through std::string so that GoogleTest escapes the bytes: an embedded NUL stays visible and
// an empty view prints as a pair of quotes.
std::string quoted(TextView text) { return testing::PrintToString(std::string(std_view(text))); }

TEST(TextView, HoldsExactlyTheBytesItWasGiven) {
  const char bytes[] = {'a', '\0', 'b', 'c'};
  const struct {
    TextView view;
    std::string_view expected;
  } cases[] = {
      {TextView(), ""sv},
      {TextView(""), ""sv},
      {TextView("abc"), "abc"sv},
      {TextView("ab\0c"), "ab"sv},  // a C string ends at its first NUL
      {TextView(bytes, 4), "a\0bc"sv},
      {TextView(bytes, 0), ""sv},
      {TextView(bytes + 2, 1), "b"sv},  // the bytes after it are not its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_view(c.view), c.expected) << "expected " << quoted(text_view(c.expected));
    EXPECT_EQ(c.view.empty(), c.expected.empty()) << quoted(c.view);
    // The size is cast because the difference of two iterators is signed.
    EXPECT_EQ(c.view.end() - c.view.begin(), static_cast<std::ptrdiff_t>(c.expected.size()))
        << quoted(c.view);
    // front() and back() on an empty std::string_view are undefined, so empty cases stop here.
    if (!c.expected.empty()) {
      EXPECT_EQ(c.view.front(), c.expected.front()) << quoted(c.view);
      EXPECT_EQ(c.view[c.view.size() - 1], c.expected.back()) << quoted(c.view);
    }
  }
}

TEST(TextView, IsEqualToTextOfTheSameBytesOnly) {
  const char abc[] = {'a', 'b', 'c', 'd'};  // no NUL: a view must not read past its size
  const struct {
    TextView a;
    TextView b;
    bool equal;
  } cases[] = {
      {TextView(), TextView(""), true},
      {TextView(), TextView(abc, 0), true},
      {TextView("abc"), TextView("abc"), true},
      {TextView(abc, 3), TextView("abc"), true},
      {TextView("abc"), TextView("abd"), false},
      {TextView("abc"), TextView("bbc"), false},
      {TextView("ab"), TextView("abc"), false},
      {TextView("abc"), TextView("ab"), false},
      {TextView(abc, 3), TextView(abc, 4), false},
      {TextView("a\0b", 3), TextView("a\0b", 3), true},
      {TextView("a\0b", 3), TextView("a\0c", 3), false},
      {TextView("a\0b", 3), TextView("a"), false},
      {TextView(""), TextView("\0", 1), false},
  };
  for (const auto& c : cases) {
    // Asked both ways round, since a comparison bounded by one side's size alone could hold for
    // "ab" and "abc" in one order only.
    EXPECT_EQ(c.a == c.b, c.equal) << quoted(c.a) << " == " << quoted(c.b);
    EXPECT_EQ(c.b == c.a, c.equal) << quoted(c.b) << " == " << quoted(c.a);
    EXPECT_EQ(c.a != c.b, !c.equal) << quoted(c.a) << " != " << quoted(c.b);
  }
}

// The position is inclusive: in "1.2.840" a search from 1 finds the dot at 1, and one from 2 goes
// on to 3. A position equal to the size, 7, or past it, 8, gives npos.
TEST(TextView, FindsTheFirstCharacterAtOrAfterAPosition) {
  const struct {
    TextView text;
    char c;
    std::size_t pos;
    std::size_t expected;
  } cases[] = {
      {"1.2.840", '.', 0, 1},
      {"1.2.840", '.', 1, 1},
      {"1.2.840", '.', 2, 3},
      {"1.2.840", '.', 4, npos},
      {"1.2.840", '1', 0, 0},
      {"1.2.840", '0', 6, 6},
      {"1.2.840", '.', 7, npos},
      {"1.2.840", '.', 8, npos},
      {"", '.', 0, npos},
      {TextView("a\0b", 3), '\0', 0, 1},
      {TextView("a.b", 1), '.', 0, npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.find(c.c, c.pos), c.expected)
        << quoted(c.text) << ".find('" << c.c << "', " << c.pos << ")";
  }
}

// The count is cut to what remains: 100 from position 4 of these 7 bytes gives "5.6". A position
// equal to the size gives an empty view; no case starts beyond it.
TEST(TextView, TakesPartsWithinItsBytes) {
  const TextView text("rel 5.6");
  const struct {
    std::size_t pos;
    std::size_t count;
    std::string_view expected;
  } cases[] = {
      {0, npos, "rel 5.6"}, {4, npos, "5.6"}, {0, 4, "rel "}, {4, 1, "5"},
      {4, 100, "5.6"},      {7, npos, ""},    {7, 1, ""},     {0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_view(text.substr(c.pos, c.count)), c.expected)
        << "substr(" << c.pos << ", " << c.count << ")";
  }
  const struct {
    std::size_t count;
    std::string_view expected;
  } prefixes[] = {{0, "rel 5.6"}, {4, "5.6"}, {7, ""}};
  for (const auto& c : prefixes) {
    // remove_prefix changes the view it is called on, so each case starts from a fresh copy.
    TextView rest = text;
    rest.remove_prefix(c.count);
    EXPECT_EQ(std_view(rest), c.expected) << "remove_prefix(" << c.count << ")";
  }
}

}  // namespace
}  // namespace x690
