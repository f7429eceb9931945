// Tests of the UTF-8 decoder, White_Space, XID lookups, identifiers and trimming.
#include "src/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

using namespace std::string_view_literals;

// Runs the decoder and the code point predicates on single characters, then is_identifier and
// trim_white_space on whole strings. Inputs are mostly std::string_view values that enter through
// text_view, and trimmed results come back through std_view. This helper escapes them for failure
// messages, since many are ill-formed UTF-8 or hold a NUL. Cases gather at the edges of ranges and
// encodings, where a wrong bound would show, and the last test repeats trimming and identifiers at
// a size where slow scanning would be felt.
std::string printable(std::string_view text) { return testing::PrintToString(std::string(text)); }

// Accepted cases include the first and last code point of each length: 0x80 and 0x7FF for two
// bytes, 0x800 and 0xFFFF for three, 0x10000 and 0x10FFFF for four. Just outside them lie the
// refused ones: overlong forms such as C0 80, surrogates from ED A0 80 on, and F4 90 80 80, which
// would be 0x110000.
TEST(DecodeUtf8, ReadsWellFormedCharactersAndRejectsIllFormedOnes) {
  struct Case {
    std::string_view text;
    // A byte offset, not a character index: U+20AC takes three bytes, so the "z" after it is at 3,
    // while 1 lands inside the character and is refused.
    std::size_t pos;
    char32_t code_point;  // ignored when length is 0
    std::size_t length;
  };
  // The NUL case needs its sv suffix; as a plain C string it would become an empty view.
  const Case cases[] = {
      {"\0"sv, 0, 0x0000, 1},
      {"A", 0, 0x0041, 1},
      {"\x7F", 0, 0x007F, 1},
      {"\xC2\x80", 0, 0x0080, 2},
      {"\xDF\xBF", 0, 0x07FF, 2},
      {"\xE0\xA0\x80", 0, 0x0800, 3},
      {"\xED\x9F\xBF", 0, 0xD7FF, 3},
      {"\xEE\x80\x80", 0, 0xE000, 3},
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"a\u20ACz", 1, 0x20AC, 3},
      {"\u20ACz", 3, 0x007A, 1},
      {"\u20AC", 1, 0, 0},
      {"\x80", 0, 0, 0},
      {"\xBF", 0, 0, 0},
      {"\xC0\x80", 0, 0, 0},
      {"\xC1\xBF", 0, 0, 0},
      {"\xE0\x80\x80", 0, 0, 0},
      {"\xE0\x9F\xBF", 0, 0, 0},
      {"\xF0\x80\x80\x80", 0, 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},
      {"\xED\xA0\x80", 0, 0, 0},
      {"\xED\xBF\xBF", 0, 0, 0},
      {"\xF4\x90\x80\x80", 0, 0, 0},
      {"\xF5\x80\x80\x80", 0, 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0, 0},
      {"\xFE", 0, 0, 0},
      {"\xFF", 0, 0, 0},
      {"\xC2", 0, 0, 0},
      {"\xE2\x82", 0, 0, 0},
      {"\xF0\x9F\x98", 0, 0, 0},
      {"\xC2z", 0, 0, 0},
      {"\xE2(\xA1", 0, 0, 0},
      {"\xF0\x9F\x98\xC0", 0, 0, 0},
      // The bytes past the view would complete the sequence; they must not be looked at.
      {std::string_view("\u20AC", 2), 0, 0, 0},
      {std::string_view("\U0001F600", 3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text) + " at " + std::to_string(c.pos));
    const DecodedChar decoded = decode_utf8(text_view(c.text), c.pos);
    EXPECT_EQ(decoded.length, c.length);
    if (c.length != 0) {
      EXPECT_EQ(decoded.code_point, c.code_point);
    }
  }
}

TEST(IsWhiteSpace, HoldsForExactlyTheTwentyFiveCodePoints) {
  // Kept in ascending order, as the sweep below collects them, because the two vectors are
  // compared whole.
  const std::vector<char32_t> expected = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  EXPECT_EQ(found, expected);
  // Near misses, such as the zero width space 0x200B. The last two lie beyond the sweep; 0x110020
  // shares its low 16 bits with the space 0x0020, so a lookup that cut its argument short would be
  // caught.
  for (const char32_t c :
       {0x001Cu, 0x001Du, 0x001Eu, 0x001Fu, 0x180Eu, 0x200Bu, 0xFEFFu, 0x110020u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << "U+" << static_cast<std::uint32_t>(c);
  }
}

// Neighbours pin down where a range starts and stops: 0x2F is neither, 0x30 and 0x39 only
// continue, 0x40 is neither again. The underscore, 0x5F, only continues here, so is_identifier has
// to admit a leading one by a rule of its own.
TEST(IsXid, AgreesWithTheUnicodeDataAtRangeEdgesAndSpecialCases) {
  struct Case {
    char32_t c;
    bool start;
    bool cont;
  };
  // 0x037A and 0x309B have ID_Start but not XID_Start, and 0x0E33 keeps only the continue half, so
  // data taken from the ID properties by mistake would fail here.
  const Case cases[] = {
      {0x0000, false, false},   {0x002F, false, false},   {0x0030, false, true},
      {0x0039, false, true},    {0x0040, false, false},   {0x0041, true, true},
      {0x005A, true, true},     {0x005B, false, false},   {0x005F, false, true},
      {0x0060, false, false},   {0x0061, true, true},     {0x007A, true, true},
      {0x007B, false, false},   {0x0024, false, false},   {0x00AA, true, true},
      {0x00B7, false, true},    {0x00D7, false, false},   {0x0300, false, true},
      {0x037A, false, false},   {0x0660, false, true},    {0x0E33, false, true},
      {0x1885, true, true},     {0x200C, false, false},   {0x2118, true, true},
      {0x212E, true, true},     {0x2E2F, false, false},   {0x309B, false, false},
      {0x4E00, true, true},     {0xD800, false, false},   {0xFF10, false, true},
      {0x11F00, false, true},   {0x11F04, true, true},    {0x1F600, false, false},
      {0x31350, true, true},    {0x323AF, true, true},    {0x323B0, false, false},
      {0xE0100, false, true},   {0xE01EF, false, true},   {0xE01F0, false, false},
      {0x10FFFF, false, false}, {0x110000, false, false}, {0xFFFFFFFF, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_xid_start(c.c), c.start);
    EXPECT_EQ(is_xid_continue(c.c), c.cont);
  }
}

// Reserved: no character yet, so a later Unicode may make it a letter. Surrogates, private use
// and noncharacters are never reserved.
TEST(IsReserved, IsTheCodePointsOfNoCharacterYet) {
  struct Case {
    char32_t c;
    bool reserved;
  };
  // 0x1C89 and 0x2EBF0 tie the table to the Unicode version of the data: moving to one that
  // assigns them turns their rows to false. 0x1FFFD is reserved while its neighbour 0x1FFFE is a
  // noncharacter. Values above 0x10FFFF are not code points and so not reserved either.
  const Case cases[] = {
      {0x0041, false},   {0x0377, false},   {0x0378, true},      {0x1C89, true},  {0x2EBF0, true},
      {0x323AF, false},  {0x323B0, true},   {0xD800, false},     {0xE000, false}, {0xFDD0, false},
      {0xFFFE, false},   {0x1FFFD, true},   {0x1FFFE, false},    {0xE0000, true}, {0x10FFFD, false},
      {0x10FFFF, false}, {0x110000, false}, {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reserved(c.c), c.reserved) << std::hex << "U+" << static_cast<std::uint32_t>(c.c);
  }
}

TEST(IsIdentifier, AcceptsUnderscoreOrXidStartThenXidContinue) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  // One ill-formed byte spoils the whole text: "a\xC3" fails though "a" passes. Without sv the NUL
  // case would shrink to "a" and be accepted.
  const Case cases[] = {
      {"a", true},
      {"_", true},
      {"__", true},
      {"_1", true},
      {"u8", true},
      {"i128", true},
      {"\u00FC8", true},
      {"_\u03A9", true},
      {"e\u0301", true},
      {"a\u00B7", true},
      {"\u2118", true},
      {"\U00031350", true},  // new in Unicode 15.0
      {"\u1C89", true},      // reserved in 15.0, a letter since 16.0
      {"u8\U0002EBF0", true},
      {"", false},
      {"1a", false},
      {"\u0301e", false},
      {"\u00B7a", false},
      {"a-b", false},
      {"a b", false},
      {"r#type", false},
      {"a\u200B", false},
      {"\U0001F642", false},
      {"a\uE000", false},  // private use
      {"a\uFDD0", false},  // a noncharacter, never assigned
      {"a\xFF", false},
      {"a\x80", false},
      {"\xC3", false},
      {"a\xC3", false},
      {"a\xC0\xB0", false},      // overlong '0'
      {"a\xED\xA0\x80", false},  // surrogate
      {"a\0"sv, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_identifier(text_view(c.text)), c.expected) << printable(c.text);
  }
}

TEST(TrimWhiteSpace, StripsWhiteSpaceAtBothEndsAndStopsAtIllFormedBytes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {" ", ""},
      {"a", "a"},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a\r\n", "a"},
      {"\u0085a\u00A0", "a"},
      {"\u1680a\u3000", "a"},
      {"\u2000\u200Aa\u2028\u2029", "a"},
      {"\u202Fa\u205F", "a"},
      {"\u3000\u3000", ""},
      {"\x1Cz\x1F", "\x1Cz\x1F"},
      {"\u180Ea", "\u180Ea"},
      {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},
      {"\x85z\xA0", "\x85z\xA0"},  // Latin-1 bytes, not UTF-8
      {" \xFF a ", "\xFF a"},
      {" a \x80 ", "a \x80"},
      {" \xC2", "\xC2"},  // U+0085 cut short
      {"\u3000\xE3\x80", "\xE3\x80"},
      {"\u2000\x80 ", "\x80"},
      {"a\u2000\x80", "a\u2000\x80"},
      {"\xC0\xA0z", "\xC0\xA0z"},  // overlong space
      {"\xE2\x80\u0085", "\xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text));
    const std::string_view trimmed = std_view(trim_white_space(text_view(c.text)));
    EXPECT_EQ(trimmed, c.expected);
    // The result must lie within the input's own bytes and not in a copy. An empty result is
    // exempt, so where it points is left open.
    EXPECT_TRUE(trimmed.empty() ||
                (trimmed.data() >= c.text.data() && trimmed.end() <= c.text.end()));
  }
}

// No time limit is asserted, but with 1,048,576 three-byte spaces on each side of the "x", work
// that grew with the square of the length would be plain to see.
TEST(Unicode, HandlesMegabyteInputs) {
  const std::size_t n = 1 << 20;
  std::string ideographic_spaces;
  for (std::size_t i = 0; i < n; ++i) ideographic_spaces += "\u3000";
  // The joined string is a temporary that lives to the end of the full expression, which covers
  // the comparison; a view of it kept in a variable would dangle.
  EXPECT_EQ(std_view(trim_white_space(text_view(ideographic_spaces + "x" + ideographic_spaces))),
            "x");
  // Continuation bytes with no lead byte anywhere: nothing is white space, so all n bytes must
  // come back.
  EXPECT_EQ(trim_white_space(text_view(std::string(n, '\x80'))).size(), n);
  EXPECT_TRUE(is_identifier(text_view("a" + std::string(n, '_'))));
}

}  // namespace
}  // namespace x690
