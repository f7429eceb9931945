// UTF-8 decoding, White_Space, and XID lookups over the generated range tables.
#include "src/unicode.hpp"

namespace x690 {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "src/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) noexcept {
  // Binary search for the number of ranges that start at or before c; c can only lie in the last
  // of them.
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (ranges[middle].first <= c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low > 0 && c <= ranges[low - 1].last;
}

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

constexpr DecodedChar kIllFormed{0, 0};

}  // namespace

DecodedChar decode_utf8(TextView text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // The lead byte fixes the length and the range of the second byte; narrowing that range is
  // what rejects overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return kIllFormed;
  }
  if (text.size() - pos < length) return kIllFormed;
  if (byte(1) < second_min || byte(1) > second_max) return kIllFormed;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) return kIllFormed;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  return {code_point, length};
}

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_xid_start(char32_t c) noexcept {
  // ASCII, by far the common case, without the search.
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  return in_ranges(kXidStartRanges, c);
}

bool is_xid_continue(char32_t c) noexcept {
  if (c < 0x80) return is_xid_start(c) || (c >= U'0' && c <= U'9') || c == U'_';
  return in_ranges(kXidContinueRanges, c);
}

bool is_reserved(char32_t c) noexcept { return in_ranges(kReservedRanges, c); }

bool is_identifier(TextView text) noexcept {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = decode_utf8(text, pos);
    if (decoded.length == 0) return false;
    const char32_t c = decoded.code_point;
    const bool allowed =
        (pos == 0 ? c == U'_' || is_xid_start(c) : is_xid_continue(c)) || is_reserved(c);
    if (!allowed) return false;
    pos += decoded.length;
  }
  return true;
}

TextView trim_white_space(TextView text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedChar decoded = decode_utf8(text, begin);
    if (decoded.length == 0 || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Every well-formed character has exactly one byte that is not a continuation byte, its
    // first, so the last character can only start at the nearest such byte, at most 3 back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const DecodedChar decoded = decode_utf8(text, start);
    if (decoded.length != end - start || !is_white_space(decoded.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace x690
