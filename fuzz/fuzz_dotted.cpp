// Dotted identifier text to octets: every input is judged by an independent reading of the text,
// and also seeds a generated valid identifier whose octets must decode back to its arcs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reference.hpp"
#include "src/oid.hpp"
#include "tests/core/std_text.hpp"

namespace {

using x690::reference::require;
using x690::reference::u128;

// Tests encode_dotted twice on the same bytes. check_text takes them as identifier text, splits it
// at the dots, predicts the arcs or the fault from its own reading and compares. check_generated
// lets them choose arcs and spelling, so its text must encode. Both turn octets back into arcs
// with decode and compare 128-bit values, which is why wide joins the two halves of an Arc.
u128 wide(x690::Arc arc) { return (u128{arc.high} << 64) | arc.low; }

// The arc a piece stands for: white space, one optional '+', then ASCII digits below 2^128.
std::optional<u128> arc_of(std::string_view piece) {
  std::string_view digits = x690::reference::trim(piece);
  // The trim comes before the sign and is not repeated, so " +7 " reads as 7 while "+ 7" keeps a
  // space and fails the digit test. A second '+' fails there too.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return x690::reference::value_of(digits, 10);
}

// The arcs `octets` encode: every one in base 128, the first octet of an absolute identifier
// split into two.
std::vector<u128> decode(const x690::ByteBuffer& octets, bool relative) {
  const std::optional<std::vector<u128>> numbers =
      x690::reference::decode_base128(std::vector<std::uint8_t>(octets.begin(), octets.end()));
  require(numbers.has_value(), "the octets are shortest-form base-128 groups");
  // The numbers of a relative identifier are its arcs already; the empty test protects the [0]
  // below.
  if (relative || numbers->empty()) return *numbers;
  const u128 first = (*numbers)[0];
  // An absolute identifier opens with 40 * first + second. 42 gives 1 and 2; 119 gives 2 and 39,
  // since from 80 up the first arc stays 2 and the rest goes to the second.
  const u128 high = first < 40 ? 0 : first < 80 ? 1 : 2;
  std::vector<u128> arcs = {high, first - 40 * high};
  arcs.insert(arcs.end(), numbers->begin() + 1, numbers->end());
  return arcs;
}

// The fault of an encoding, or nothing when it gave octets.
std::optional<x690::OidFault> fault(const x690::Expected<x690::OidOctets, x690::OidFault>& result) {
  if (result.has_value()) return std::nullopt;
  return result.error();
}

// A lone zero arc counts as a value, not a fault, so has_value() is not enough before octets() is
// read.
bool gave_octets(const x690::Expected<x690::OidOctets, x690::OidFault>& result) {
  return result.has_value() && !result.value().is_lone_zero_arc();
}

void check_text(std::string_view text) {
  const x690::Expected<x690::OidOctets, x690::OidFault> encoding =
      x690::encode_dotted(x690::text_view(text));

  const bool relative = text.substr(0, 4) == "rel ";
  std::string_view body = relative ? text.substr(4) : text;
  std::vector<u128> arcs;
  bool readable = true;
  // Runs at least once, so an empty body is one empty, unreadable piece, and "1." ends in another.
  // It goes on after an unreadable piece, so that read_arc is compared on the rest too.
  for (std::size_t start = 0;;) {
    const std::size_t dot = body.find('.', start);
    const std::string_view piece =
        body.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const std::optional<u128> arc = arc_of(piece);
    const x690::Optional<x690::Arc> read = x690::read_arc(x690::text_view(piece));
    require(arc.has_value() == read.has_value() && (!arc || *arc == wide(*read)),
            "read_arc agrees with the independent reading of the piece");
    if (arc) {
      arcs.push_back(*arc);
    } else {
      readable = false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }

  // Judged before the arc rules: "5.x" is unreadable although 5 is also too big as a first arc.
  if (!readable) {
    require(fault(encoding) == x690::OidFault::unreadable, "an unreadable piece is the fault");
    return;
  }
  // Settles the one-arc case first, which makes arcs[1] below valid.
  if (!relative && arcs.size() == 1) {
    if (arcs[0] == 0) {
      require(encoding.has_value() && encoding.value().is_lone_zero_arc(),
              "a lone 0 is its own case");
    } else {
      require(fault(encoding) == x690::OidFault::too_few_arcs, "one arc other than 0 is too few");
    }
    return;
  }
  if (!relative && (arcs[0] > 2 || arcs[1] > 39)) {
    require(fault(encoding) == x690::OidFault::first_arcs_too_big,
            "first arcs out of range are the fault");
    return;
  }
  require(gave_octets(encoding), "a valid text gives octets");
  require(decode(encoding.value().octets(), relative) == arcs,
          "the octets decode back to the arcs of the text");
}

// A valid identifier spelled with random white space, '+' signs and leading zeros.
void check_generated(FuzzedDataProvider& input) {
  const bool relative = input.ConsumeBool();
  // A single absolute arc never gives octets, hence the minimum of 2. When the bytes run out, the
  // provider returns the low end of a range, so empty input yields "0.0".
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(relative ? 1 : 2, 24);
  std::vector<u128> arcs;
  std::string text = relative ? "rel " : "";
  for (std::size_t i = 0; i < count; ++i) {
    u128 arc = 0;
    if (!relative && i == 0) {
      arc = input.ConsumeIntegralInRange<unsigned>(0, 2);
    } else if (!relative && i == 1) {
      arc = input.ConsumeIntegralInRange<unsigned>(0, 39);
    } else {
      switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
          arc = input.ConsumeIntegralInRange<unsigned>(0, 200);
          break;
        case 1:
          arc = input.ConsumeIntegral<std::uint64_t>();
          break;
        default:
          arc = (u128{input.ConsumeIntegral<std::uint64_t>()} << 64) |
                input.ConsumeIntegral<std::uint64_t>();
      }
    }
    arcs.push_back(arc);
    if (i != 0) text += '.';
    const auto white_space = [&] {
      for (int n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        text += x690::reference::kWhiteSpace[input.ConsumeIntegralInRange<std::size_t>(
            0, std::size(x690::reference::kWhiteSpace) - 1)];
      }
    };
    // The spelling follows the order arc_of accepts: space, sign, zeros, digits, space. The zeros
    // leave the value alone, so 7 may come out as " +007".
    white_space();
    if (input.ConsumeBool()) text += '+';
    text.append(input.ConsumeIntegralInRange<std::size_t>(0, 3), '0');
    text += x690::reference::decimal(arc);
    white_space();
  }
  const x690::Expected<x690::OidOctets, x690::OidFault> encoding =
      x690::encode_dotted(x690::text_view(text));
  require(gave_octets(encoding), "a generated identifier gives octets");
  require(decode(encoding.value().octets(), relative) == arcs,
          "the octets decode back to the generated arcs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_text(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider input(data, size);
  check_generated(input);
  return 0;
}
