// Reading dotted arcs and packing them into X.690 OBJECT IDENTIFIER and RELATIVE-OID octets.
#include "src/oid.hpp"

#include <utility>

#include "src/unicode.hpp"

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

Optional<Arc> read_arc(TextView piece) noexcept {
  TextView digits = trim_white_space(piece);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return {};
  Arc arc;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    const auto digit = static_cast<unsigned>(c - '0');
    // One 64-bit multiplication while the arc fits 64 bits with room for another digit, as nearly
    // every arc does; the 128-bit step only past that.
    if (arc.high == 0 && arc.low <= (kMax64 - 9) / 10) {
      arc.low = arc.low * 10 + digit;
    } else if (!push_decimal_digit(arc, digit)) {
      return {};
    }
  }
  return arc;
}

void encode_base128(Arc arc, ByteBuffer& out) {
  // 128 bits are at most nineteen 7-bit groups; collect them least significant first.
  std::uint8_t groups[19];
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(arc.low & 0x7f);
    arc.low = (arc.low >> 7) | (arc.high << 57);
    arc.high >>= 7;
  } while (!is_zero(arc));
  for (std::size_t i = count; i-- > 1;) out.push_back(groups[i] | 0x80);
  out.push_back(groups[0]);
}

TextView reason(OidFault fault) noexcept {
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

Expected<OidOctets, OidFault> encode_dotted(TextView text) {
  constexpr TextView kRelativeMarker = "rel ";
  const bool relative = text.substr(0, kRelativeMarker.size()) == kRelativeMarker;
  if (relative) text.remove_prefix(kRelativeMarker.size());

  // Arcs are encoded as they are read. Only the first two are kept, for the checks that must
  // wait until every piece has been found readable.
  ByteBuffer octets;
  // Room for every octet: an arc never takes more than one for each two characters of its piece
  // and the dot after it.
  octets.reserve(text.size() / 2 + 1);
  if (!relative) octets.push_back(0);  // the first two arcs' octet, filled in below
  Arc first;
  Arc second;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const Optional<Arc> arc = read_arc(text.substr(start, dot - start));
    if (!arc) return OidFault::unreadable;
    if (relative || count >= 2) {
      encode_base128(*arc, octets);
    } else {
      (count == 0 ? first : second) = *arc;
    }
    ++count;
    if (dot == TextView::npos) break;
    start = dot + 1;
  }

  if (!relative) {
    if (count < 2) {
      if (!is_zero(first)) return OidFault::too_few_arcs;
      return OidOctets::lone_zero_arc();
    }
    if (first.high != 0 || first.low > 2 || second.high != 0 || second.low > 39) {
      return OidFault::first_arcs_too_big;
    }
    octets[0] = static_cast<std::uint8_t>(first.low * 40 + second.low);
  }
  return OidOctets(std::move(octets));
}

}  // namespace x690
