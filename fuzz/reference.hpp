// Plain, separately written restatements of the core's text rules, for the fuzzers to hold the
// core against. Nothing here calls the core.
#ifndef X690_FUZZ_REFERENCE_HPP_
#define X690_FUZZ_REFERENCE_HPP_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace x690::reference {

using u128 = unsigned __int128;

// Stops the run with a message libFuzzer shows next to the reproducer.
[[noreturn]] inline void violated(const char* property) {
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

inline void require(bool holds, const char* property) {
  if (!holds) violated(property);
}

struct Utf8 {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: ill-formed
};

// The well-formed byte sequences, lead byte range then second byte range; every later byte is
// 80..BF.
inline Utf8 decode(std::string_view text, std::size_t pos) {
  struct Form {
    unsigned char lead_low, lead_high, second_low, second_high;
    std::size_t length;
  };
  static constexpr Form kForms[] = {
      {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  for (const Form& form : kForms) {
    if (lead < form.lead_low || lead > form.lead_high) continue;
    if (pos + form.length > text.size()) return {};
    if (form.length == 1) return {lead, 1};
    const unsigned char second = byte(pos + 1);
    if (second < form.second_low || second > form.second_high) return {};
    char32_t code_point = lead & (0x7F >> form.length);
    for (std::size_t i = 1; i < form.length; ++i) {
      if ((byte(pos + i) & 0xC0) != 0x80) return {};
      code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
    }
    return {code_point, form.length};
  }
  return {};
}

inline bool valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = decode(text, pos).length;
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// The UTF-8 forms of the 25 White_Space code points.
inline constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Every white-space form starts with a byte that no other character continues, so matching
// the forms at the ends of the text is the same as decoding from either side.
inline std::string_view trim(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view ws : kWhiteSpace) {
      if (text.substr(0, ws.size()) == ws) {
        text.remove_prefix(ws.size());
        trimmed = true;
      }
    }
  }
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view ws : kWhiteSpace) {
      if (text.size() >= ws.size() && text.substr(text.size() - ws.size()) == ws) {
        text.remove_suffix(ws.size());
        trimmed = true;
      }
    }
  }
  return text;
}

inline std::string decimal(u128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// `digits` ('0'-'9' and, from radix 11 on, 'a'-'f') as a number, or nothing above 2^128 - 1.
inline std::optional<u128> value_of(std::string_view digits, unsigned radix) {
  u128 value = 0;
  for (const char c : digits) {
    const unsigned digit =
        c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
    if (value > (~u128{0} - digit) / radix) return std::nullopt;
    value = value * radix + digit;
  }
  return value;
}

// The base-128 numbers in `octets`, each in its shortest form and none cut short; nothing
// otherwise.
inline std::optional<std::vector<u128>> decode_base128(const std::vector<std::uint8_t>& octets) {
  std::vector<u128> numbers;
  u128 value = 0;
  bool first_group = true;
  for (const std::uint8_t octet : octets) {
    if (first_group && octet == 0x80) return std::nullopt;
    if (value >> 121 != 0) return std::nullopt;
    value = (value << 7) | (octet & 0x7F);
    first_group = false;
    if ((octet & 0x80) == 0) {
      numbers.push_back(value);
      value = 0;
      first_group = true;
    }
  }
  if (!first_group) return std::nullopt;
  return numbers;
}

}  // namespace x690::reference

#endif  // X690_FUZZ_REFERENCE_HPP_
