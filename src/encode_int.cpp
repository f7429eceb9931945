// encode_int!: the literal's value as big-endian octets, or the compile error where it is at fault.
#include <utility>

#include "src/expanders.hpp"
#include "src/integer_literal.hpp"

namespace x690 {

ByteBuffer unsigned_octets(std::uint64_t value) {
  ByteBuffer octets;
  int shift = 56;
  while (shift > 0 && (value >> shift) == 0) shift -= 8;
  if (value == 0) return octets;
  for (; shift >= 0; shift -= 8) octets.push_back(static_cast<std::uint8_t>(value >> shift));
  return octets;
}

Expected<TokenStream> impl_encode_int(const Host& host, const IntegerLiteral& literal) {
  const U64Result result = to_u64(literal.value);
  if (result.fault) {
    return ExpansionError::at(literal.span, *result.fault == U64Fault::too_large
                                                ? "number too large to fit in target type"
                                                : "invalid digit found in string");
  }
  return expand_octets(host, unsigned_octets(result.value));
}

TokenStream encode_int(const Host& host, TokenStream input) {
  Expected<IntegerLiteral> literal = read_integer_literal(host, std::move(input));
  if (!literal.has_value()) return to_compile_error(host, literal.error());
  Expected<TokenStream> expansion = impl_encode_int(host, literal.value());
  if (!expansion.has_value()) return to_compile_error(host, expansion.error());
  return std::move(expansion.value());
}

}  // namespace x690
