// The C entry points: nothing thrown inside an expander may cross into the compiler.
#include <exception>
#include <new>
#include <utility>

#include "expanders.hpp"
#include "x690_host.h"

namespace x690 {
namespace {

template <class Expander>
x690_status run(const x690_host* raw, x690_stream input, x690_stream* output,
                Expander expand) noexcept {
  if (raw == nullptr) return X690_BAD_ARGUMENT;
  if (!Host::compatible(*raw)) return X690_VERSION_MISMATCH;
  const Host host(*raw);
  // Owned from here on, so that every path below gives the input back.
  TokenStream owned_input(host, input);
  if (output == nullptr) return X690_BAD_ARGUMENT;
  try {
    *output = expand(host, std::move(owned_input)).take();
    return X690_OK;
  } catch (const std::bad_alloc&) {
    host.fail("x690-literals: out of memory while expanding");
  } catch (const std::exception& failure) {
    host.fail(failure.what());
  } catch (...) {
    host.fail("x690-literals: unexpected internal failure");
  }
  return X690_EXPANSION_FAILED;
}

}  // namespace
}  // namespace x690

extern "C" x690_status x690_encode_oid(const x690_host* host, x690_stream input,
                                       x690_stream* output) noexcept {
  return x690::run(host, input, output, x690::encode_oid);
}

extern "C" x690_status x690_encode_int(const x690_host* host, x690_stream input,
                                       x690_stream* output) noexcept {
  return x690::run(host, input, output, x690::encode_int);
}
