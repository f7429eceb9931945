// The octets encode_int! emits for a value: big-endian, leading zero octets dropped, no sign.
#include "src/encode_int.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "src/byte_array.hpp"
#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

// Turns 64-bit values into octets and compares them as rendered text, from zero, which yields no
// octet at all, to the largest value, which yields eight.
TEST(UnsignedOctets, AreBigEndianWithoutLeadingZerosOrASignOctet) {
  const struct {
    std::uint64_t value;
    std::string_view expected;
  } cases[] = {
      {0, "[]"},
      {1, "[0x01, ]"},
      {127, "[0x7f, ]"},
      {128, "[0x80, ]"},
      {256, "[0x01, 0x00, ]"},
      {65535, "[0xff, 0xff, ]"},
      {1000000, "[0x0f, 0x42, 0x40, ]"},
      {0x0100000000000000, "[0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, ]"},
      {~std::uint64_t{0}, "[0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, ]"},
  };
  for (const auto& c : cases) {
    // For instance 1000000 is 0x0f4240, hence three octets; 128 stays the single octet 0x80, since
    // no zero is put before a set top bit.
    EXPECT_EQ(std_view(render_byte_array(unsigned_octets(c.value)).view()), c.expected)
        << "value: " << c.value;
  }
}

}  // namespace
}  // namespace x690
