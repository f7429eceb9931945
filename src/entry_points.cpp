// The C entry points: nothing thrown inside an expander may cross into the compiler.
#include <new>
#include <utility>

#include "host/host.hpp"
#include "src/encode_int.hpp"
#include "src/encode_oid.hpp"
#include "src/vocabulary/buffer.hpp"
#include "src/vocabulary/text_view.hpp"

namespace x690 {
namespace {

constexpr TextView kOutOfMemory = "x690-literals: out of memory while expanding";

// The text the compiler shows for a failed host operation. The host refusing text this library
// wrote is a bug of the library, never of the input, and a macro written in Rust would show it as
// the panic of `text.parse::<TokenStream>().unwrap()`: the message reads as that panic, so the
// same bug reads the same whichever half lexed the text.
CharBuffer describe(const HostFailure& failure) {
  CharBuffer message;
  // Only `parse` lexes; from any other operation the status is one it does not list.
  if (failure.status() == X690_LEX_ERROR && failure.operation() == TextView("parse")) {
    message.append("called `Result::unwrap()` on an `Err` value: ").append(failure.detail());
  } else if (failure.broke_contract()) {
    message.append("x690-literals: the compiler's `")
        .append(failure.operation())
        .append("` ")
        .append(failure.detail());
  } else {
    message.append("x690-literals: the compiler refused `")
        .append(failure.operation())
        .append("` (")
        .append(status_name(failure.status()))
        .append(")");
  }
  return message;
}

// Tells the host why the expansion failed, even when describing it runs out of memory.
void report(const Host& host, const HostFailure& failure) noexcept {
  try {
    host.fail(describe(failure).view());
  } catch (...) {
    host.fail(kOutOfMemory);
  }
}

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
  } catch (const HostFailure& failure) {
    report(host, failure);
  } catch (const std::bad_alloc&) {
    host.fail(kOutOfMemory);
  } catch (...) {
    host.fail("x690-literals: unexpected internal failure");
  }
  return X690_EXPANSION_FAILED;
}

}  // namespace
}  // namespace x690

// One entry point per expander of X690_EXPANDERS, each over x690::<name>: an expander listed
// there without its function here does not compile.
#define X690_DEFINE_EXPANDER(name)                                             \
  extern "C" x690_status x690_##name(const x690_host* host, x690_stream input, \
                                     x690_stream* output) noexcept {           \
    return x690::run(host, input, output, x690::name);                         \
  }
X690_EXPANDERS(X690_DEFINE_EXPANDER)
#undef X690_DEFINE_EXPANDER
