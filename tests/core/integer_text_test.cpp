// Tests of reading Rust integer-literal text and of its checked conversion to 64 bits.
#include "src/integer_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

using namespace std::string_view_literals;

// Checks the reader of integer-literal text and the conversion of what it reads to 64 bits. A case
// pairs a text with a value, a conversion fault or the mark for text that is no integer, and check
// takes it through both steps, reading first and converting only what was read. Further tests look
// at the normalized digits, give the conversion values built by hand, and repeat the reading with
// texts of a megabyte and more.
struct NotInteger {};
constexpr NotInteger kNotInteger;
constexpr U64Fault kNegative = U64Fault::negative;
constexpr U64Fault kMalformed = U64Fault::malformed;
constexpr U64Fault kTooLarge = U64Fault::too_large;
// 2^64 - 1, the largest value the conversion can return.
constexpr std::uint64_t kMax = 18446744073709551615u;

// The fault of a conversion, or nothing when it gave a value.
std::optional<U64Fault> fault(const Expected<std::uint64_t, U64Fault>& result) {
  // Gives callers one comparable result, so that a conversion which wrongly succeeds shows up as a
  // mismatch and error() is not asked of a value.
  if (result.has_value()) return std::nullopt;
  return result.error();
}

// Holds views only, so the text and suffix must outlive the case. The suffix is not compared when
// the text is expected to be no integer.
struct Case {
  std::string_view text;
  std::variant<std::uint64_t, U64Fault, NotInteger> expected;
  std::string_view suffix = "";
};

// Quoted and escaped, and short enough to read when the text is a megabyte.
std::string printable(std::string_view text) {
  // The trace is printed with each failure, and a text of a megabyte would bury the message.
  if (text.size() <= 80) return testing::PrintToString(std::string(text));
  return testing::PrintToString(std::string(text.substr(0, 60))) + "... (" +
         std::to_string(text.size()) + " bytes)";
}

void check(const Case& c) {
  SCOPED_TRACE(printable(c.text));
  const Optional<IntegerValue> read = read_integer_text(text_view(c.text));
  if (std::holds_alternative<NotInteger>(c.expected)) {
    // The message is evaluated only when the expectation fails, which is when read holds a value,
    // so reading its suffix is valid.
    EXPECT_FALSE(read.has_value()) << "read with suffix " << printable(std_view(read->suffix));
    return;
  }
  // Everything below dereferences read, so the case ends here after recording the failure.
  if (!read) {
    ADD_FAILURE() << "not read as an integer";
    return;
  }
  EXPECT_EQ(std_view(read->suffix), c.suffix);
  const Expected<std::uint64_t, U64Fault> result = to_u64(*read);
  if (const auto* value = std::get_if<std::uint64_t>(&c.expected)) {
    // Leaves check at once on a fault, because value() on the next line needs a value.
    ASSERT_TRUE(result.has_value()) << "fault " << static_cast<int>(result.error());
    EXPECT_EQ(result.value(), *value);
  } else {
    // NotInteger returned earlier and a value took the other branch, so the variant can only hold
    // a fault here.
    EXPECT_EQ(fault(result), std::get<U64Fault>(c.expected));
  }
}

// What follows the digits decides the outcome. In "0x1e3" the e is a hex digit, so the value is
// 256 + 14 * 16 + 3 = 483; in "1e3" it starts an exponent and the text is a float; in "1ex" no
// digit follows and "ex" is a suffix. An upper-case prefix is none: "0B1" is 0 with suffix "B1". A
// decimal digit outside the radix refuses the whole text, as in "0b102", while the letter in
// "0b1a" begins a suffix.
TEST(ReadIntegerText, FollowsTheLiteralRules) {
  // A sign makes the conversion fail as negative even for "-0" and for magnitudes of 2^64. The
  // text with a NUL needs its sv ending: built from a plain pointer, the view would stop at the
  // NUL and hold just "5", which is an integer.
  const Case cases[] = {
      {"0", 0u},
      {"000", 0u},
      {"0_", 0u},
      {"0x00", 0u},
      {"0b0_0", 0u},
      {"0o0", 0u},
      {"0xFF", 255u},
      {"0xff", 255u},
      {"0x_F_f", 255u},
      {"0x__1__", 1u},
      {"0o777", 511u},
      {"0b1010", 10u},
      {"1_000_000", 1000000u},
      {"1__", 1u},
      {"0x1e3", 483u},
      {"0x1E3", 483u},
      // Suffixes: every identifier, including ones starting with e/E and non-ASCII ones.
      {"5u8", 5u, "u8"},
      {"5i128", 5u, "i128"},
      {"5usize", 5u, "usize"},
      {"5u7", 5u, "u7"},
      {"5f32", 5u, "f32"},
      {"5abc", 5u, "abc"},
      {"5\u00FC8", 5u, "\u00FC8"},
      {"5_\u03A9", 5u, "\u03A9"},
      // Letters of a later Unicode than the tables', which the compiler may know.
      {"5\u1C89", 5u, "\u1C89"},
      {"5u\U0002EBF0", 5u, "u\U0002EBF0"},
      {"5\uE000", kNotInteger},
      {"0x1f_u8", 31u, "u8"},
      {"0x1g", 1u, "g"},
      {"0b1a", 1u, "a"},
      {"0o7e3", 7u, "e3"},
      {"0B1", 0u, "B1"},
      {"0X1F", 0u, "X1F"},
      {"0O7", 0u, "O7"},
      {"2e", 2u, "e"},
      {"1E", 1u, "E"},
      {"1ex", 1u, "ex"},
      {"1e_", 1u, "e_"},
      {"1e_x", 1u, "e_x"},
      {"1e3\u0301", 1u, "e3\u0301"},  // U+0301 cannot start an identifier
      // Negative values read, but are not unsigned.
      {"-5", kNegative},
      {"-0", kNegative},
      {"-0x10", kNegative},
      {"-0u8", kNegative, "u8"},
      {"-18446744073709551616", kNegative},
      // 2^64 - 1 and 2^64 in every radix, also behind leading zeros.
      {"18446744073709551615", kMax},
      {"00018446744073709551615", kMax},
      {"18446744073709551616", kTooLarge},
      {"18446744073709551620", kTooLarge},
      {"99999999999999999999", kTooLarge},
      {"184467440737095516150", kTooLarge},
      {"18446744073709551616u64", kTooLarge, "u64"},
      {"0xFFFF_FFFF_FFFF_FFFF", kMax},
      {"0x0000ffffffffffffffff", kMax},
      {"0x1_0000_0000_0000_0000", kTooLarge},
      {"0o1777777777777777777777", kMax},
      {"0o2000000000000000000000", kTooLarge},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", kMax},
      {"0b10000000000000000000000000000000000000000000000000000000000000000", kTooLarge},
      // Floats.
      {"1.5", kNotInteger},
      {"1.", kNotInteger},
      {"1.e3", kNotInteger},
      {"1_000.0", kNotInteger},
      {"1e3", kNotInteger},
      {"1E3", kNotInteger},
      {"1e3u8", kNotInteger},
      {"1e3\u00FC", kNotInteger},
      {"1e3\u1C89", kNotInteger},
      {"1e_3", kNotInteger},
      {"1e3_", kNotInteger},
      {"1e+3", kNotInteger},
      {"1e-3", kNotInteger},
      {"1e+", kNotInteger},
      {"1e3.", kNotInteger},
      {"1e3\xFF", kNotInteger},
      {"1ex+", kNotInteger},
      {"0x1.5", kNotInteger},
      {"0x1e+3", kNotInteger},
      // No digits, or a digit outside the radix.
      {"0x", kNotInteger},
      {"0x_", kNotInteger},
      {"0b", kNotInteger},
      {"0o_", kNotInteger},
      {"0x-1", kNotInteger},
      {"0b102", kNotInteger},
      {"0b2", kNotInteger},
      {"0o8", kNotInteger},
      {"0o19", kNotInteger},
      {"0b1_2", kNotInteger},
      // Not a number at all, or a suffix that is no identifier.
      {"", kNotInteger},
      {"-", kNotInteger},
      {"--5", kNotInteger},
      {"-_5", kNotInteger},
      {"_5", kNotInteger},
      {"+5", kNotInteger},
      {" 5", kNotInteger},
      {"5 ", kNotInteger},
      {"5-3", kNotInteger},
      {"5#", kNotInteger},
      {"a", kNotInteger},
      {"u8", kNotInteger},
      {"\"5\"", kNotInteger},
      {"'5'", kNotInteger},
      {"5\0"sv, kNotInteger},
      {"5\x80", kNotInteger},
      {"5\xFF", kNotInteger},
      {"5\xC3", kNotInteger},
      {"5u\xC3", kNotInteger},
      {"5\u200B", kNotInteger},
      {"5\U0001F642", kNotInteger},
      {"\uFF15", kNotInteger},
  };
  for (const Case& c : cases) check(c);
}

// The digits come back in lower case, without underscores or leading zeros, so "0x00A_b" gives
// "ab". Zero has no digits left at all, however it was written, while the sign and the radix are
// still kept.
TEST(ReadIntegerText, NormalizesTheDigits) {
  struct Form {
    std::string_view text;
    bool negative;
    unsigned radix;
    std::string_view digits;
  };
  const Form forms[] = {
      {"000", false, 10, ""},      {"-007", true, 10, "7"},      {"-0", true, 10, ""},
      {"0x_F_f", false, 16, "ff"}, {"0x00A_b", false, 16, "ab"}, {"0o0_17", false, 8, "17"},
      {"0b0010", false, 2, "10"},  {"0B1", false, 10, ""},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(printable(f.text));
    const Optional<IntegerValue> read = read_integer_text(text_view(f.text));
    if (!read) {
      ADD_FAILURE() << "not read as an integer";
      // Goes on to the next form, so that one failure does not hide the others.
      continue;
    }
    EXPECT_EQ(read->negative, f.negative);
    EXPECT_EQ(read->radix, f.radix);
    EXPECT_EQ(std_view(read->digits.view()), f.digits);
  }
}

// The conversion has to check its input itself. Leading zeros pass, so "00ff" converts, but a
// radix of 3 is malformed even with the digit 1, and a radix of 0 even with no digits. Upper-case
// digits are malformed too, since the reader gives lower-case ones.
TEST(ToU64, RejectsValuesTheReaderNeverMakes) {
  struct Built {
    unsigned radix;
    std::string_view digits;
    // Nothing here means that the conversion must succeed.
    std::optional<U64Fault> fault;
  };
  const Built values[] = {
      {16, "00ff", std::nullopt}, {3, "1", kMalformed},  {0, "", kMalformed},
      {16, "A", kMalformed},      {16, "g", kMalformed}, {10, "a", kMalformed},
      {2, "2", kMalformed},       {8, "_", kMalformed},
  };
  for (const Built& b : values) {
    SCOPED_TRACE(testing::Message() << "radix " << b.radix << " digits " << printable(b.digits));
    IntegerValue value;
    value.radix = b.radix;
    value.digits = CharBuffer(b.digits.data(), b.digits.size());
    EXPECT_EQ(fault(to_u64(value)), b.fault);
  }
}

TEST(ReadIntegerText, ReadsAMegabyteLiteral) {
  const std::size_t n = 1 << 20;
  std::string decimal;
  // The digits repeat as 1, 8, 5, 2, 9, 6, 3, 0, 7, 4. The first is not zero, so no leading zeros
  // are dropped and the digits read must equal this string exactly.
  for (std::size_t i = 0; i < n; ++i) decimal += static_cast<char>('0' + (i * 7 + 1) % 10);
  std::string grouped;
  // Puts an underscore after every digit, "1_8_5_" and so on, so the text is twice as long as its
  // digits.
  for (const char c : decimal) (grouped += c) += '_';

  const std::string text = grouped + "u8";
  const Optional<IntegerValue> read = read_integer_text(text_view(text));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std_view(read->digits.view()), decimal);
  EXPECT_EQ(std_view(read->suffix), "u8");
  EXPECT_EQ(fault(to_u64(*read)), kTooLarge);

  // Owns its strings, because these texts are put together at run time and a Case would only view
  // them.
  struct LongCase {
    std::string text;
    std::variant<std::uint64_t, U64Fault, NotInteger> expected;
    std::string suffix;
  };
  const std::string underscores(n, '_');
  // The two exponent cases differ in their last character alone: after the e and a megabyte of
  // underscores, a 3 makes the text a float and an x makes it 1 with a long suffix. The first case
  // shows that a megabyte of leading zeros does not count towards the size of the value.
  const LongCase cases[] = {
      {"0x" + std::string(n, '0') + "1_u8", 1u, "u8"},
      {"0b" + underscores + "1", 1u, ""},
      {"1e" + underscores + "x", 1u, "e" + underscores + "x"},
      {"1e" + underscores + "3", kNotInteger, ""},
      {"0x" + underscores, kNotInteger, ""},
      {"7" + std::string(n, 'a'), 7u, std::string(n, 'a')},
  };
  // The Case views the strings of c, which stay alive for the whole call.
  for (const LongCase& c : cases) check({c.text, c.expected, c.suffix});
}

}  // namespace
}  // namespace x690
