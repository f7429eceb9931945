// A value that counts its live instances, so that a leaked or doubly destroyed one shows.
#ifndef X690_TESTS_CORE_TRACKED_HPP_
#define X690_TESTS_CORE_TRACKED_HPP_

namespace x690 {

// Each `Kind` counts apart, so that a holder of two types can show which one it destroyed.
template <int Kind = 0>
struct Tracked {
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
  friend bool operator==(const Tracked& a, const Tracked& b) { return a.value == b.value; }
};

}  // namespace x690

#endif  // X690_TESTS_CORE_TRACKED_HPP_
