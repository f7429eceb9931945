// Reading dotted arcs and packing them into X.690 OBJECT IDENTIFIER and RELATIVE-OID octets.
#include "oid.hpp"

#include <array>

#include "unicode.hpp"

namespace x690 {
namespace {

constexpr std::uint64_t kMax64 = ~std::uint64_t{0};

// arc = arc * 10 + digit, or false when the result would not fit 128 bits.
bool push_decimal_digit(Arc& arc, unsigned digit) noexcept {
  // The low word is multiplied in 32-bit halves so that every partial product fits 64 bits.
  const std::uint64_t low_low = (arc.low & 0xffffffffu) * 10 + digit;
  const std::uint64_t low_high = (arc.low >> 32) * 10 + (low_low >> 32);
  const std::uint64_t carry = low_high >> 32;
  if (arc.high > (kMax64 - carry) / 10) return false;
  arc.high = arc.high * 10 + carry;
  arc.low = (low_high << 32) | (low_low & 0xffffffffu);
  return true;
}

bool is_zero(Arc arc) noexcept { return arc.high == 0 && arc.low == 0; }

}  // namespace

std::optional<Arc> read_arc(std::string_view piece) noexcept {
  std::string_view digits = trim_white_space(piece);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  Arc arc;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (!push_decimal_digit(arc, static_cast<unsigned>(c - '0'))) return std::nullopt;
  }
  return arc;
}

void encode_base128(Arc arc, std::vector<std::uint8_t>& out) {
  // 128 bits are at most nineteen 7-bit groups; collect them least significant first.
  std::array<std::uint8_t, 19> groups{};
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(arc.low & 0x7f);
    arc.low = (arc.low >> 7) | (arc.high << 57);
    arc.high >>= 7;
  } while (!is_zero(arc));
  for (std::size_t i = count; i-- > 1;) out.push_back(groups[i] | 0x80);
  out.push_back(groups[0]);
}

std::string_view reason(OidFault fault) noexcept {
  switch (fault) {
    case OidFault::unreadable:
      return "Could not parse OID";
    case OidFault::too_few_arcs:
      return "Need at least two components for non-relative oid";
    case OidFault::first_arcs_too_big:
      return "First components are too big";
  }
  return "Could not parse OID";
}

OidEncoding encode_dotted(std::string_view text) {
  constexpr std::string_view kRelativeMarker = "rel ";
  const bool relative = text.substr(0, kRelativeMarker.size()) == kRelativeMarker;
  if (relative) text.remove_prefix(kRelativeMarker.size());

  std::vector<Arc> arcs;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const std::optional<Arc> arc = read_arc(text.substr(start, dot - start));
    if (!arc) return OidFault::unreadable;
    arcs.push_back(*arc);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }

  std::vector<std::uint8_t> octets;
  octets.reserve(arcs.size());
  std::size_t next = 0;
  if (!relative) {
    if (arcs.size() < 2) {
      if (is_zero(arcs[0])) return LoneZeroArc{};
      return OidFault::too_few_arcs;
    }
    const Arc first = arcs[0];
    const Arc second = arcs[1];
    if (first.high != 0 || first.low > 2 || second.high != 0 || second.low > 39) {
      return OidFault::first_arcs_too_big;
    }
    octets.push_back(static_cast<std::uint8_t>(first.low * 40 + second.low));
    next = 2;
  }
  for (; next < arcs.size(); ++next) encode_base128(arcs[next], octets);
  return octets;
}

}  // namespace x690
