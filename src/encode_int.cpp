// encode_int!: the literal's value as big-endian octets, or the compile error where it is at fault.
#include "src/encode_int.hpp"

#include <utility>

#include "src/expansion_error.hpp"
#include "src/generated_text.hpp"
#include "src/integer_literal.hpp"
#include "src/integer_text.hpp"
#include "src/vocabulary/expected.hpp"

namespace x690 {
namespace {

// The literal's octets as an array expression, or its fault at the literal's span.
Expected<TokenStream, ExpansionError> impl_encode_int(const Host& host,
                                                      const IntegerLiteral& literal) {
  const Expected<std::uint64_t, U64Fault> value = to_u64(literal.value);
  if (!value.has_value()) {
    return ExpansionError::at(literal.span, value.error() == U64Fault::too_large
                                                ? "number too large to fit in target type"
                                                : "invalid digit found in string");
  }
  return expand_octets(host, unsigned_octets(value.value()));
}

}  // namespace

ByteBuffer unsigned_octets(std::uint64_t value) {
  ByteBuffer octets;
  if (value == 0) return octets;
  int shift = 56;
  while ((value >> shift) == 0) shift -= 8;
  for (; shift >= 0; shift -= 8) octets.push_back(static_cast<std::uint8_t>(value >> shift));
  return octets;
}

TokenStream encode_int(const Host& host, TokenStream input) {
  const Expected<IntegerLiteral, ExpansionError> literal =
      read_integer_literal(host, std::move(input));
  if (!literal.has_value()) return to_compile_error(host, literal.error());
  Expected<TokenStream, ExpansionError> expansion = impl_encode_int(host, literal.value());
  if (!expansion.has_value()) return to_compile_error(host, expansion.error());
  return std::move(expansion.value());
}

}  // namespace x690
