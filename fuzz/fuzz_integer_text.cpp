// Integer-literal text: every input is read by an independent reader of the literal rules and
// must agree, and also seeds a literal printed here whose value and suffix must read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/reference.hpp"
#include "src/integer_text.hpp"
#include "src/unicode.hpp"
#include "tests/core/std_text.hpp"

namespace {

using x690::reference::require;
using x690::reference::u128;

// Tests read_integer_text and to_u64 twice on the same bytes. check_text takes them as the literal
// and compares the result with that of read, a second reader written here, which leaves the
// identifier rule for suffixes to is_identifier. check_printed lets them choose a literal and
// expects its parts back. Once there is a value, both end in check_u64, which holds the conversion
// against the value computed in 128 bits.
constexpr unsigned kNoDigit = 99;

// Gives 8 and 9 their value in radix 2 and 8 too, so that read can refuse "0o8" instead of taking
// the 8 for a suffix. Letters count in radix 16 alone: "0b1a" has the suffix "a".
unsigned digit_of(char c, unsigned radix) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (radix == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (radix == 16 && c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return kNoDigit;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the 'e' at text[e] starts an exponent, which makes the literal a float.
bool starts_exponent(std::string_view text, std::size_t e) {
  std::size_t i = e + 1;
  // A sign settles it, whatever follows: "1e+" is no integer.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return true;
  bool digits = false;
  for (; i < text.size() && (text[i] == '_' || is_digit(text[i])); ++i) digits |= is_digit(text[i]);
  // "1e5" and "1e5u8" are floats. "1e_" has no digit after the 'e', so read takes "e_" as a
  // suffix.
  return digits && (i == text.size() || x690::is_identifier(x690::text_view(text.substr(i))));
}

// What the independent reader makes of a text, in the fields of x690::IntegerValue.
struct Reading {
  bool negative = false;
  unsigned radix = 10;
  // Lower case without leading zeros or '_', so zero is the empty string.
  std::string digits;
  std::string suffix;
};

std::optional<Reading> read(std::string_view text) {
  Reading value;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    value.negative = true;
    ++i;
  }
  // Prefixes are lower case: "0X1" reads as decimal 0 with the suffix "X1".
  const std::string_view prefix = text.substr(i, 2);
  if (prefix == "0x" || prefix == "0o" || prefix == "0b") {
    value.radix = prefix == "0x" ? 16 : prefix == "0o" ? 8 : 2;
    i += 2;
  } else if (i >= text.size() || !is_digit(text[i])) {
    // Without a prefix the first character must be a digit: "_1" is refused, "0x_1" is not.
    return std::nullopt;
  }
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') continue;
    if (value.radix == 10 && c == '.') return std::nullopt;
    if (value.radix == 10 && (c == 'e' || c == 'E')) {
      if (starts_exponent(text, i)) return std::nullopt;
      break;
    }
    const unsigned digit = digit_of(c, value.radix);
    if (digit == kNoDigit) break;
    // Tested after kNoDigit, which is above every radix and would otherwise be refused here
    // instead of starting a suffix.
    if (digit >= value.radix) return std::nullopt;
    any_digit = true;
    // any_digit is set before a leading zero is dropped, so "0" is a value with empty digits,
    // while "0x_" has no digit and is refused.
    if (value.digits.empty() && digit == 0) continue;
    value.digits += "0123456789abcdef"[digit];
  }
  if (!any_digit) return std::nullopt;
  value.suffix = std::string(text.substr(i));
  if (!value.suffix.empty() && !x690::is_identifier(x690::text_view(value.suffix)))
    return std::nullopt;
  return value;
}

void check_u64(const x690::IntegerValue& value, const std::optional<u128>& exact) {
  const x690::Expected<std::uint64_t, x690::U64Fault> result = x690::to_u64(value);
  // The sign decides first, so "-0" is the fault negative as well.
  if (value.negative) {
    require(!result.has_value() && result.error() == x690::U64Fault::negative,
            "a negative value is the fault negative");
  } else if (exact && *exact <= ~std::uint64_t{0}) {
    require(result.has_value() && result.value() == *exact, "a value below 2^64 converts exactly");
  } else {
    require(!result.has_value() && result.error() == x690::U64Fault::too_large,
            "a value of 2^64 or more is too_large");
  }
}

void check_text(std::string_view text) {
  const x690::Optional<x690::IntegerValue> value = x690::read_integer_text(x690::text_view(text));
  const std::optional<Reading> expected = read(text);
  require(value.has_value() == expected.has_value(), "read as an integer exactly when valid");
  if (!value) return;
  require(value->negative == expected->negative && value->radix == expected->radix &&
              x690::std_view(value->digits.view()) == expected->digits &&
              x690::std_view(value->suffix) == expected->suffix,
          "sign, radix, digits and suffix agree with the independent reading");
  check_u64(*value, x690::reference::value_of(x690::std_view(value->digits.view()), value->radix));
}

// Starts of suffixes that no radix could take for a digit, an exponent or a radix prefix.
constexpr std::string_view kSuffixStarts[] = {
    "u", "i", "g", "z", "U", "\xC3\xBC", "\xCE\xA9", "\xE2\x84\x98", "\xF0\xB1\x8D\x90",
};
// Further starts for radix 2, 8 and 10 ('e' not for 10: it may start an exponent).
constexpr std::string_view kLowRadixSuffixStarts[] = {"a", "f", "A", "F"};
// Kept apart from the starts: "8", "1" or "_" right after the digits would be read as part of the
// number, or refused in a low radix. After a start they belong to the suffix, as reading the
// digits has stopped.
constexpr std::string_view kSuffixContinues[] = {
    "8", "_", "a", "e", "E", "1", "\xC3\xBC", "\xCC\x81", "\xC2\xB7",
};

// A literal printed from a random value, radix, case, leading zeros, '_' and suffix.
void check_printed(FuzzedDataProvider& input) {
  static constexpr unsigned kRadixes[] = {2, 8, 10, 16};
  const unsigned radix = kRadixes[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const bool negative = input.ConsumeIntegralInRange<int>(0, 9) == 0;
  std::string digits;  // lower case, no leading zeros
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
    case 1: {
      u128 value = input.ConsumeIntegral<std::uint64_t>();
      if (input.ConsumeBool()) value |= u128{input.ConsumeIntegral<std::uint64_t>()} << 64;
      // Remainders come lowest digit first, hence the insert at the front: 10 in radix 2 gives 0,
      // 1, 0, 1 and so "1010". A value of 0 leaves digits empty.
      for (; value != 0; value /= radix)
        digits.insert(digits.begin(), "0123456789abcdef"[value % radix]);
      break;
    }
    default:
      // Up to 200 digits, which can pass 128 bits. The first is at least 1, so there is no leading
      // zero for the reader to drop.
      for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(1, 200); n > 0; --n) {
        digits += "0123456789abcdef"[input.ConsumeIntegralInRange<unsigned>(digits.empty() ? 1 : 0,
                                                                            radix - 1)];
      }
  }

  std::string text = negative ? "-" : "";
  text += radix == 16 ? "0x" : radix == 8 ? "0o" : radix == 2 ? "0b" : "";
  // Zero has empty digits and needs at least one '0' here to be a literal at all.
  std::string spelled(input.ConsumeIntegralInRange<std::size_t>(digits.empty() ? 1 : 0, 3), '0');
  for (const char c : digits) {
    const bool upper = radix == 16 && c >= 'a' && input.ConsumeBool();
    spelled += upper ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // '_' anywhere but before the first digit of a decimal literal.
  for (std::size_t at = spelled.size() + 1; at-- > (radix == 10 ? 1 : 0);) {
    // Going from the end to the front keeps an insertion from moving the places still to visit.
    spelled.insert(at, input.ConsumeIntegralInRange<std::size_t>(0, 4) == 0 ? 1 : 0, '_');
  }
  text += spelled;

  std::string suffix;
  if (input.ConsumeBool()) {
    const bool low = radix != 16 && input.ConsumeBool();
    suffix = low ? kLowRadixSuffixStarts[input.ConsumeIntegralInRange<std::size_t>(0, 3)]
                 : kSuffixStarts[input.ConsumeIntegralInRange<std::size_t>(
                       0, std::size(kSuffixStarts) - 1)];
    for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n) {
      suffix += kSuffixContinues[input.ConsumeIntegralInRange<std::size_t>(
          0, std::size(kSuffixContinues) - 1)];
    }
  }
  text += suffix;

  const x690::Optional<x690::IntegerValue> value = x690::read_integer_text(x690::text_view(text));
  require(value.has_value(), "a printed literal reads");
  require(value->negative == negative && value->radix == radix &&
              x690::std_view(value->digits.view()) == digits &&
              x690::std_view(value->suffix) == suffix,
          "a printed literal reads back as its sign, radix, digits and suffix");
  check_u64(*value, x690::reference::value_of(digits, radix));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_text(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider input(data, size);
  check_printed(input);
  return 0;
}
