// The value-or-first-fault every reader of the core returns.
#include "src/vocabulary/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "tests/core/tracked.hpp"

namespace x690 {
namespace {

using Value = Tracked<0>;
using Fault = Tracked<1>;

// Moving never throws where neither type's move does, so a reader's result can be returned and
// stored without a path that terminates.
struct ThrowingMove {
  // Declaring the move constructor suppresses the implicit default constructor, so it is asked for
  // here.
  ThrowingMove() = default;
  ThrowingMove(ThrowingMove&&) noexcept(false) {}
};
static_assert(std::is_nothrow_move_constructible_v<Expected<int, std::string>>);
// One throwing alternative is enough to lose the guarantee, so it is tried in the value's place
// and in the fault's.
static_assert(!std::is_nothrow_move_constructible_v<Expected<ThrowingMove, int>>);
static_assert(!std::is_nothrow_move_constructible_v<Expected<int, ThrowingMove>>);

// What an Expected<Value, Fault> holds, as text.
std::string held(const Expected<Value, Fault>& expected) {
  return expected.has_value() ? "value " + std::to_string(expected.value().value)
                              : "fault " + std::to_string(expected.error().value);
}

// Both returns convert implicitly, and the type of the returned object alone selects the
// alternative.
Expected<Value, Fault> make(bool value, int n) {
  if (value) return Value(n);
  return Fault(n);
}

TEST(Expected, HoldsAValueOrAFaultAndDestroysOnlyThatOne) {
  const struct {
    bool value;
    const char* expected;
    int values;
    int faults;
  } cases[] = {
      {true, "value 1", 1, 0},
      {false, "fault 1", 0, 1},
  };
  for (const auto& c : cases) {
    {
      const Expected<Value, Fault> made = make(c.value, 1);
      EXPECT_EQ(held(made), c.expected);
      // Value and Fault are different instantiations of Tracked, so each has its own live counter
      // and a wrong alternative shows up in the other one.
      EXPECT_EQ(Value::live, c.values) << c.expected;
      EXPECT_EQ(Fault::live, c.faults) << c.expected;
      Expected<Value, Fault> moved = make(c.value, 1);
      const Expected<Value, Fault> taken = std::move(moved);
      EXPECT_EQ(held(taken), c.expected) << "moved";
      // `made`, `moved` and `taken` each hold one object: moving from an Expected leaves its
      // alternative in place, moved-from but still alive, so a value gives 3 and 0.
      EXPECT_EQ(Value::live, 3 * c.values) << c.expected << ", moved";
      EXPECT_EQ(Fault::live, 3 * c.faults) << c.expected << ", moved";
    }
    // The inner block has ended, so moved-from objects must have been destroyed as well.
    EXPECT_EQ(Value::live, 0) << c.expected;
    EXPECT_EQ(Fault::live, 0) << c.expected;
  }
}

TEST(Expected, TellsAValueFromAFaultOfTheSameContents) {
  const Expected<std::string, int> value = std::string("7");
  // The alternatives have different types, so a bare int can only become the fault, even though it
  // reads the same as the string above.
  const Expected<std::string, int> fault = 7;
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value.value(), "7");
  ASSERT_FALSE(fault.has_value());
  EXPECT_EQ(fault.error(), 7);
}

TEST(Expected, MovesAValueThatCannotBeCopied) {
  Expected<std::unique_ptr<int>, int> made = std::make_unique<int>(5);
  Expected<std::unique_ptr<int>, int> moved = std::move(made);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved.value(), 5);
  // value() on a non-const Expected gives access to the stored object itself, so ownership can be
  // moved out of it.
  std::unique_ptr<int> taken = std::move(moved.value());
  EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace x690
