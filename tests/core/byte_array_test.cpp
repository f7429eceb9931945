// The array-expression text both macros expand to.
#include "src/byte_array.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/std_text.hpp"

namespace x690 {
namespace {

// Renders short octet lists, the empty one included, and compares both the text and its length
// with what is expected.
TEST(RenderByteArray, WritesSixCharactersPerOctetInLowerCaseHex) {
  const struct {
    std::vector<std::uint8_t> octets;
    std::string expected;
  } cases[] = {
      {{}, "[]"},           {{0x00}, "[0x00, ]"}, {{0x05}, "[0x05, ]"},
      {{0xab}, "[0xab, ]"}, {{0xff}, "[0xff, ]"}, {{0x2a, 0x86}, "[0x2a, 0x86, ]"},
  };
  for (const auto& c : cases) {
    const CharBuffer text = render_byte_array(ByteBuffer(c.octets.data(), c.octets.size()));
    EXPECT_EQ(std_view(text.view()), c.expected) << "octets: " << testing::PrintToString(c.octets);
    // An octet takes six characters with its comma and space, and the brackets add two: {0x2a,
    // 0x86} gives 6 * 2 + 2 = 14.
    EXPECT_EQ(text.size(), 6 * c.octets.size() + 2);
  }
}

}  // namespace
}  // namespace x690
