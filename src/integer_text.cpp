// Rust integer-literal text to IntegerValue, and IntegerValue to a checked 64-bit number.
#include "src/integer_text.hpp"

#include "src/unicode.hpp"

namespace x690 {
namespace {

constexpr unsigned kNotADigit = 16;

// The value of '0'-'9' or 'a'-'f' (also 'A'-'F' when `upper_case` allows), else kNotADigit.
unsigned digit_value(char c, bool upper_case) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (upper_case && c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return kNotADigit;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Called at an 'e' or 'E' in a decimal literal: true when what follows makes the literal a float.
bool starts_exponent(TextView text, std::size_t e_pos) noexcept {
  bool exponent_digits = false;
  for (std::size_t i = e_pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' || c == '-') return true;
    if (c == '_') continue;
    if (is_ascii_digit(c)) {
      exponent_digits = true;
      continue;
    }
    // Rust lexes "1e3" followed by an identifier as the float 1e3 with that suffix.
    return exponent_digits && is_identifier(text.substr(i));
  }
  return exponent_digits;
}

}  // namespace

Optional<IntegerValue> read_integer_text(TextView text) {
  IntegerValue result;
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') {
    result.negative = true;
    ++pos;
  }
  if (text.size() - pos >= 2 && text[pos] == '0' &&
      (text[pos + 1] == 'x' || text[pos + 1] == 'o' || text[pos + 1] == 'b')) {
    result.radix = text[pos + 1] == 'x' ? 16 : text[pos + 1] == 'o' ? 8 : 2;
    pos += 2;
  } else if (pos == text.size() || !is_ascii_digit(text[pos])) {
    return {};
  }

  static constexpr char kLowerDigits[] = "0123456789abcdef";
  bool any_digit = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '_') continue;
    // Below radix 16 a letter is no digit at all: it starts the suffix ("5abc").
    const unsigned digit =
        is_ascii_digit(c) || result.radix == 16 ? digit_value(c, /*upper_case=*/true) : kNotADigit;
    if (digit != kNotADigit) {
      if (digit >= result.radix) return {};
      any_digit = true;
      if (digit != 0 || !result.digits.empty()) {
        // One allocation for the whole run rather than one per doubling.
        if (result.digits.empty()) result.digits.reserve(text.size() - pos);
        result.digits.push_back(kLowerDigits[digit]);
      }
      continue;
    }
    if (result.radix == 10 && c == '.') return {};
    if (result.radix == 10 && (c == 'e' || c == 'E') && starts_exponent(text, pos)) {
      return {};
    }
    break;
  }
  if (!any_digit) return {};

  const TextView suffix = text.substr(pos);
  if (!suffix.empty() && !is_identifier(suffix)) return {};
  result.suffix = suffix;
  return result;
}

Expected<std::uint64_t, U64Fault> to_u64(const IntegerValue& value) noexcept {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  const std::uint64_t radix = value.radix;
  if (value.negative) return U64Fault::negative;
  if (radix != 2 && radix != 8 && radix != 10 && radix != 16) return U64Fault::malformed;
  std::uint64_t result = 0;
  for (const char c : value.digits) {
    const unsigned digit = digit_value(c, /*upper_case=*/false);
    if (digit >= radix) return U64Fault::malformed;
    // result * radix + digit <= kMax exactly when result <= (kMax - digit) / radix.
    if (result > (kMax - digit) / radix) return U64Fault::too_large;
    result = result * radix + digit;
  }
  return result;
}

}  // namespace x690
