// Dotted identifier text to content octets, and the base-128 arc form beneath it.
#include "src/oid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/byte_array.hpp"
#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

// An encoding as the cases write it: the rendered octets, "[0]" for the lone zero arc, or the
// reason.
std::string outcome(const Expected<OidOctets, OidFault>& encoding) {
  if (!encoding.has_value()) return std::string(std_view(reason(encoding.error())));
  // Asked before the octets are rendered, so that "0" and "0.0", which gives the octet 0x00,
  // remain distinct in the table.
  if (encoding.value().is_lone_zero_arc()) return "[0]";
  // The rendered buffer is a temporary that the view points into; the copy into a string is made
  // before it goes away.
  return std::string(std_view(render_byte_array(encoding.value().octets()).view()));
}

constexpr char kUnreadable[] = "Could not parse OID";
constexpr char kTooFew[] = "Need at least two components for non-relative oid";
constexpr char kTooBig[] = "First components are too big";

// Outside "rel " the first two arcs share one number, 40 * first + second: "1.2" gives 42 = 0x2a
// and "2.39" gives 119 = 0x77. The first may be at most 2 and the second at most 39. Later arcs
// are written in base 128: 840 = 6 * 128 + 72 becomes 0x86, 0x48. After "rel " each arc is written
// by itself and a single one is enough. An arc can go up to 2^128 - 1; one more makes the text
// unreadable.
TEST(EncodeDotted, EncodesEachIdentifierOrReportsItsFirstFault) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"1.2.840.113549", "[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, ]"},
      {"1.2.840.113549.1.1.11", "[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b, ]"},
      {"1 . 2 . 840 . 113549", "[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, ]"},
      {"2.5.4.3", "[0x55, 0x04, 0x03, ]"},
      {"2.39", "[0x77, ]"},
      {"0.0", "[0x00, ]"},
      {"0.39", "[0x27, ]"},
      {"1.39", "[0x4f, ]"},
      {"0", "[0]"},
      {" 0 ", "[0]"},
      {"000", "[0]"},
      {"1", kTooFew},
      {"7", kTooFew},
      {"340282366920938463463374607431768211455", kTooFew},
      {"18446744073709551616", kTooFew},  // 2^64, whose low 64 bits are 0
      {"3.1", kTooBig},
      {"2.40", kTooBig},
      {"18446744073709551616.0", kTooBig},
      {"0.18446744073709551616", kTooBig},
      {"rel 5.6", "[0x05, 0x06, ]"},
      {"rel 128", "[0x81, 0x00, ]"},
      {"rel 0", "[0x00, ]"},
      {"rel 3.100", "[0x03, 0x64, ]"},
      {"rel 7", "[0x07, ]"},
      {"rel 340282366920938463463374607431768211455",
       "[0x83, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, "
       "0xff, 0xff, 0xff, 0xff, 0x7f, ]"},
      {"rel  5", "[0x05, ]"},
      // The marker is byte-exact: one ASCII space after lower-case "rel".
      {"rel", kUnreadable},
      {"rel\t5", kUnreadable},
      {"Rel 5", kUnreadable},
      {"rel 340282366920938463463374607431768211456", kUnreadable},
      {"", kUnreadable},
      {"1..2", kUnreadable},
      {"1.2.", kUnreadable},
      {".1.2", kUnreadable},
      {"rel ", kUnreadable},
      {"\"1.2\"", kUnreadable},
      {"1.2.340282366920938463463374607431768211456", kUnreadable},
      // An unreadable piece is reported before the first-arc rules look at anything.
      {"9.x", kUnreadable},
      {"1.2.+840", "[0x2a, 0x86, 0x48, ]"},
      {"1.2. 840 ", "[0x2a, 0x86, 0x48, ]"},
      {"1.2. +840", "[0x2a, 0x86, 0x48, ]"},
      {"1.2.8 40", kUnreadable},
      {"1.2.-840", kUnreadable},
      {"1.2.++840", kUnreadable},
      {"1.2.+", kUnreadable},
      {"1.2.8_40", kUnreadable},
      {"1.2.0x10", kUnreadable},
      {"1.2.840u32", kUnreadable},
      {"1.2.\xd9\xa1", kUnreadable},  // ARABIC-INDIC DIGIT ONE is not an ASCII digit
      {"1.2.000000000000000000000000000000000000000000000840", "[0x2a, 0x86, 0x48, ]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(encode_dotted(text_view(c.text))), c.expected)
        << "input: \"" << c.text << '"';
  }
}

TEST(EncodeDotted, TrimsExactlyTheUnicodeWhiteSpace) {
  // The multi-byte entries are UTF-8. Some stand for the ends of a range, such as "\xe2\x80\x80"
  // and "\xe2\x80\x8a" for U+2000 and U+200A.
  const std::string white_space[] = {
      "\t",           "\n",           "\v",
      "\f",           "\r",           " ",
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80",
      "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
      "\xe3\x80\x80",
  };
  for (const auto& ws : white_space) {
    // The white space stands on both sides of the arc, so trimming only one end would fail.
    EXPECT_EQ(outcome(encode_dotted(text_view("1.2." + ws + "840" + ws))), "[0x2a, 0x86, 0x48, ]")
        << "white space: " << testing::PrintToString(ws);
  }
  // Near misses: control characters, characters without width, and NUL. The NUL is built by count
  // because a string made from the literal "\0" would be empty.
  const std::string not_white_space[] = {
      "\x1c", "\x1f", "\xe1\xa0\x8e", "\xe2\x80\x8b", "\xef\xbb\xbf", std::string(1, '\0'),
  };
  for (const auto& other : not_white_space) {
    EXPECT_EQ(outcome(encode_dotted(text_view("1.2." + other + "840"))), kUnreadable)
        << "not white space: " << testing::PrintToString(other);
  }
}

// Each octet carries seven bits, the highest group first, with the top bit set on all but the
// last. So 127 fits in one octet, 128 needs 0x81, 0x00, and 16384 = 2^14 needs three. 2^64 crosses
// the two halves of the arc: its bit 64 is the second bit of the tenth group, which gives 0x82
// followed by nine empty groups.
TEST(EncodeBase128, SevenBitBoundaries) {
  const struct {
    Arc arc;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {{0, 0}, {0x00}},
      {{0, 127}, {0x7f}},
      {{0, 128}, {0x81, 0x00}},
      {{0, 16383}, {0xff, 0x7f}},
      {{0, 16384}, {0x81, 0x80, 0x00}},
      {{0, ~0ull}, {0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
      {{1, 0}, {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {{1ull << 62, 0},  // 2^126, the smallest arc of nineteen octets
       {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x00}},
  };
  for (const auto& c : cases) {
    ByteBuffer octets;
    octets.push_back(0xee);  // appends, never overwrites
    encode_base128(c.arc, octets);
    // Also makes sure that the marker is still in front before the comparison skips it.
    ASSERT_EQ(octets[0], 0xee);
    EXPECT_EQ(std::vector<std::uint8_t>(octets.begin() + 1, octets.end()), c.expected)
        << "arc high=" << c.arc.high << " low=" << c.arc.low;
  }
}

}  // namespace
}  // namespace x690
