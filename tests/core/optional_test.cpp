// The value-or-nothing the core's readers and cursors return.
#include "src/vocabulary/optional.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "src/vocabulary/buffer.hpp"
#include "tests/core/tracked.hpp"

namespace x690 {
namespace {

using Value = Tracked<>;

// What an Optional<Value> holds, as text: "none" or its value.
std::string held(const Optional<Value>& optional) {
  // Every check that goes through here also proves that the two ways of asking for a value agree.
  if (optional.has_value() != static_cast<bool>(optional)) return "has_value() and bool disagree";
  return optional ? std::to_string(optional->value) : "none";
}

Optional<Value> make(int value) {
  // A negative number stands for nothing, which lets the tables below write both states as plain
  // ints.
  return value < 0 ? Optional<Value>() : Optional<Value>(Value(value));
}

TEST(Optional, HoldsItsValueOrNothing) {
  {
    const Optional<Value> none;
    const Optional<Value> from_temporary = Value(1);
    const Value two(2);
    const Optional<Value> from_copy = two;
    EXPECT_EQ(held(none), "none");
    EXPECT_EQ(held(from_temporary), "1");
    EXPECT_EQ(held(from_copy), "2");
    EXPECT_EQ((*from_copy).value, 2);
    // The three are two itself and the values in from_temporary and from_copy; the empty optional
    // holds none and the temporary is already gone.
    EXPECT_EQ(Value::live, 3);
  }
  // Outside the inner block, so the destructors have run before the count is read.
  EXPECT_EQ(Value::live, 0);
}

// Each of target and source holding a value (>= 0) or nothing (-1).
TEST(Optional, AssignmentLeavesTheSourcesValueAndDestroysTheOldOne) {
  const struct {
    int target;
    // The four pairs cover every combination of empty and full, since each takes its own path:
    // nothing, construct, destroy or replace.
    int source;
  } cases[] = {{-1, -1}, {-1, 2}, {1, -1}, {1, 2}};
  for (const auto& c : cases) {
    const std::string expected = c.source < 0 ? "none" : std::to_string(c.source);
    {
      Optional<Value> target = make(c.target);
      const Optional<Value> source = make(c.source);
      target = source;
      EXPECT_EQ(held(target), expected) << "copied " << c.source << " over " << c.target;
      EXPECT_EQ(held(source), expected) << "copied " << c.source << " over " << c.target;
      // Target and source each hold a value after a copy, which makes 2; an old value left
      // undestroyed would make it 3.
      EXPECT_EQ(Value::live, c.source < 0 ? 0 : 2) << "copied " << c.source << " over " << c.target;
    }
    {
      Optional<Value> target = make(c.target);
      target = make(c.source);
      EXPECT_EQ(held(target), expected) << "moved " << c.source << " over " << c.target;
      // The source was a temporary and is gone by now, so only the target's value counts.
      EXPECT_EQ(Value::live, c.source < 0 ? 0 : 1) << "moved " << c.source << " over " << c.target;
    }
    EXPECT_EQ(Value::live, 0) << c.source << " over " << c.target;
  }
}

TEST(Optional, ASelfAssignmentKeepsTheValue) {
  {
    Optional<Value> optional = Value(7);
    const Optional<Value>& alias = optional;
    // Target and source are one object here. An assignment that destroyed the old value before
    // copying would read a dead one.
    optional = alias;
    EXPECT_EQ(held(optional), "7");
    EXPECT_EQ(Value::live, 1);
  }
  EXPECT_EQ(Value::live, 0);
}

TEST(Optional, ResetDestroysTheValueOnce) {
  Optional<Value> optional = Value(3);
  optional.reset();
  EXPECT_EQ(held(optional), "none");
  EXPECT_EQ(Value::live, 0);
  // A second reset finds nothing to destroy; destroying again would take the count below zero.
  optional.reset();
  EXPECT_EQ(Value::live, 0);
  // An optional that was reset can take a new value, and this one too must be destroyed exactly
  // once.
  optional = make(4);
  EXPECT_EQ(held(optional), "4");
  optional.reset();
  EXPECT_EQ(Value::live, 0);
}

// The unique_ptr has no copy constructor, so this compiles only if construction and assignment
// really move.
TEST(Optional, MovesAValueThatCannotBeCopied) {
  Optional<std::unique_ptr<int>> pointer = std::make_unique<int>(5);
  Optional<std::unique_ptr<int>> moved = std::move(pointer);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(**moved, 5);
  Optional<std::unique_ptr<int>> assigned;
  assigned = std::move(moved);
  ASSERT_TRUE(assigned.has_value());
  EXPECT_EQ(**assigned, 5);
}

TEST(Optional, IsAnElementOfABuffer) {
  {
    Buffer<Optional<Value>> optionals;
    for (int i = 0; i < 100; ++i) optionals.push_back(make(i % 3 == 0 ? -1 : i));
    // Of the numbers 0 to 99, 34 are multiples of 3 and become empty, which leaves 66 values. Any
    // copy left behind while the buffer was being filled would raise the count.
    EXPECT_EQ(Value::live, 66);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(held(optionals[static_cast<std::size_t>(i)]),
                i % 3 == 0 ? "none" : std::to_string(i))
          << "element " << i;
    }
  }
  // The buffer must destroy its elements, and each element its value, when the block ends.
  EXPECT_EQ(Value::live, 0);
}

}  // namespace
}  // namespace x690
