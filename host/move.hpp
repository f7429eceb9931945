// Moving, and the few questions about types the core asks, standing in for <utility> and
// <type_traits>.
//
// Those two headers cost every translation unit of this library more to parse than a fifth of
// what its costliest source costs to compile, and each unit is compiled on every clean build of
// every crate that uses it. Written `x690::move`: unqualified, a call with an argument of a
// standard type would also find std::move, and be ambiguous.
#ifndef X690_HOST_MOVE_HPP_
#define X690_HOST_MOVE_HPP_

namespace x690 {

template <class T>
struct WithoutReference {
  using Type = T;
};
template <class T>
struct WithoutReference<T&> {
  using Type = T;
};
template <class T>
struct WithoutReference<T&&> {
  using Type = T;
};

// As std::move: `value` as an rvalue, to be moved from.
template <class T>
[[nodiscard]] constexpr typename WithoutReference<T>::Type&& move(T&& value) noexcept {
  return static_cast<typename WithoutReference<T>::Type&&>(value);
}

// As std::declval: only ever named where it is not evaluated.
template <class T>
T&& declval() noexcept;

// As std::is_nothrow_move_constructible_v, whose definition this is.
template <class T>
inline constexpr bool is_nothrow_movable = noexcept(T(declval<T>()));

template <class T, class U>
inline constexpr bool is_same = false;
template <class T>
inline constexpr bool is_same<T, T> = true;

// Built into GCC (since 5), Clang and MSVC, as the standard library itself implements them.
template <class T>
inline constexpr bool is_trivially_copyable = __is_trivially_copyable(T);
template <class T>
inline constexpr bool is_trivially_default_constructible = __is_trivially_constructible(T);

}  // namespace x690

#endif  // X690_HOST_MOVE_HPP_
