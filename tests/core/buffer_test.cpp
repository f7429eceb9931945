// The growable array the core builds octets and texts in.
#include "src/vocabulary/buffer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "tests/core/std_text.hpp"
#include "tests/core/tracked.hpp"

namespace x690 {
namespace {

// Runs the growable buffer over octets, characters and elements that count their own lifetimes. A
// std::vector or std::string_view filled alongside gives the expected contents, the address
// returned by data() shows when the elements moved, and the Tracked live counter shows
// constructions matched by destructions. The last test asks for impossible sizes and expects
// std::bad_alloc with the buffer unchanged in size.
TEST(Buffer, KeepsEveryElementAcrossGrowth) {
  ByteBuffer octets;
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < 100000; ++i) {
    const auto octet = static_cast<std::uint8_t>(i * 7);
    octets.push_back(octet);
    expected.push_back(octet);
  }
  const std::uint8_t tail[] = {1, 2, 3};
  octets.append(tail, 3);
  expected.insert(expected.end(), tail, tail + 3);
  // The pointer from extend is the first new element, so it lies at the old size; `expected` must
  // still have that size here, which is why it grows only after the comparison.
  std::uint8_t* zeros = octets.extend(4);
  EXPECT_EQ(zeros, octets.data() + expected.size());
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(octets.begin(), octets.end()), expected);
}

// Growth at least doubles the room, so that adding one element at a time stays linear: a buffer
// of 2^16 elements has moved at most 17 times, whichever way they were added.
TEST(Buffer, AddingOneAtATimeMovesTheElementsLogarithmicallyOften) {
  struct Way {
    const char* name;
    void (*add)(ByteBuffer&);
  };
  const Way ways[] = {
      {"push_back", [](ByteBuffer& octets) { octets.push_back(7); }},
      {"append",
       [](ByteBuffer& octets) {
         const std::uint8_t octet = 7;
         octets.append(&octet, 1);
       }},
      {"extend", [](ByteBuffer& octets) { static_cast<void>(octets.extend(1)); }},
  };
  for (const Way& way : ways) {
    ByteBuffer octets;
    int moves = 0;
    const std::uint8_t* held = nullptr;
    for (int i = 0; i < 1 << 16; ++i) {
      way.add(octets);
      // With `held` null at first, the first allocation counts as a move. Room of 1, 2, 4 and so
      // on up to 65536 is 1 + 16 = 17 allocations, the limit checked below.
      if (octets.data() != held) ++moves;
      held = octets.data();
    }
    EXPECT_EQ(octets.size(), std::size_t{1} << 16) << way.name;
    EXPECT_LE(moves, 17) << way.name;
  }
}

TEST(Buffer, HoldsText) {
  CharBuffer text;
  EXPECT_EQ(text.view(), "");
  // The explicit length 3 carries the NUL through, where a plain literal would stop at it: 12 + 3
  // + 1 = 16 characters.
  text.append("Invalid OID(").append(TextView("a\0b", 3)).append(")");
  EXPECT_EQ(std_view(text.view()), std::string_view("Invalid OID(a\0b)", 16));
}

TEST(Buffer, CopiesAreDeepAndMovesEmptyTheSource) {
  CharBuffer original;
  original.append("abc");
  CharBuffer copy = original;
  copy[0] = 'x';
  EXPECT_EQ(original.view(), "abc");
  EXPECT_EQ(copy.view(), "xbc");

  CharBuffer moved = std::move(copy);
  EXPECT_EQ(moved.view(), "xbc");
  EXPECT_TRUE(copy.empty());  // A moved-from buffer is empty.
  moved = original;
  EXPECT_EQ(moved.view(), "abc");
  const CharBuffer& alias = moved;
  // Through the alias this is self-assignment, which must not release the contents before copying
  // them.
  moved = alias;
  EXPECT_EQ(moved.view(), "abc");
  EXPECT_TRUE(original == moved);
  EXPECT_TRUE(original != copy);
}

TEST(Buffer, ConstructsAndDestroysEachElementOnce) {
  {
    Buffer<Tracked<>> items;
    for (int i = 0; i < 1000; ++i) items.push_back(Tracked<>(i));
    items.pop_back();
    EXPECT_EQ(Tracked<>::live, 999);
    EXPECT_EQ(items.back().value, 998);
    Buffer<Tracked<>> copy = items;
    EXPECT_EQ(Tracked<>::live, 2 * 999);
    EXPECT_TRUE(copy == items);
    copy.clear();
    EXPECT_EQ(Tracked<>::live, 999);
    // The elements of `items` change owner here, and the zero after the block shows that neither
    // buffer destroys one twice or leaves one behind.
    copy = std::move(items);
    EXPECT_EQ(copy.size(), 999u);
    EXPECT_EQ(copy[500].value, 500);
  }
  EXPECT_EQ(Tracked<>::live, 0);
}

TEST(Buffer, ASizeBeyondMemoryThrowsBadAlloc) {
  ByteBuffer octets;
  octets.push_back(1);
  EXPECT_THROW(octets.reserve(~std::size_t{0}), std::bad_alloc);
  // With one element held, the new size would wrap round to 0, so a check of the sum alone would
  // let it pass.
  EXPECT_THROW(static_cast<void>(octets.extend(~std::size_t{0})), std::bad_alloc);
  Buffer<std::uint64_t> words;
  // The element count fits in size_t but its size in bytes, eight times that, does not.
  EXPECT_THROW(words.reserve(~std::size_t{0} / 4), std::bad_alloc);
  EXPECT_EQ(octets.size(), 1u);
}

}  // namespace
}  // namespace x690
