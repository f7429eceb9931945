/* The C ABI between a host (the compiler's proc_macro, or a stand-in for it) and the C++
 * expanders of x690-literals.
 *
 * The host owns every token stream, token and span and hands out integer handles to them; the
 * expanders ask for work through a versioned table of function pointers and a context pointer.
 * A host implements this header and nothing else. Rules that hold for every operation:
 *   - Each call gets back the `context` of the `x690_host` the expander was given, on the thread
 *     that called the expander, while that call runs. Calls never overlap.
 *   - Handles are never 0; 0 means "no handle". Streams, cursors and trees are resources: each one
 *     handed to the expander must come back exactly once, through `release` or through an
 *     operation documented as consuming it. Spans are plain values, valid until the expansion call
 *     returns, and are never released. No two handles of one expansion are equal, whatever their
 *     kinds, and a handle is of one expansion only.
 *   - A handle of the wrong kind, 0, unknown, of another expansion or already given back is
 *     answered with X690_BAD_HANDLE, never with undefined behaviour, and is left as it was: a live
 *     resource passed where another kind was expected stays live.
 *   - A handle of another expansion is the one misuse a host may miss. A host that keeps nothing
 *     between expansions can tell one only by what it mixes into that expansion's handles, and
 *     two expansions that mix in the same values hand out the same handles. The Rust host mixes
 *     three readings taken as the expansion starts through a 64-bit finalizer into a 30-bit
 *     salt: the wall clock's nanoseconds, the stack address of the expansion's state, and the
 *     processor's counter (the time-stamp counter on x86 and x86-64, the virtual counter
 *     CNTVCT_EL0 on AArch64, none on other machines). Where any one of the three differs, the
 *     salts are unrelated, and a stale handle is refused except with probability n / 2^30, n
 *     being the handles of its kind (span, or any other) the later expansion has made: 1 in 16
 *     million for 64 (the unit tests of host/context.rs count it over 2^20 pairs of neighbours
 *     of each kind). On x86, x86-64 and AArch64 this holds whatever the clock wherever the
 *     counter ticks at least once while the earlier of two expansions runs, which alone takes
 *     microseconds: the time-stamp counter ticks at about the processor's clock rate, AArch64's
 *     at 1 GHz from Armv8.6 on and, by Arm's guidance, at 1 to 50 MHz before it; the header
 *     promises nothing for a slower counter. On other machines it holds only where the clock or
 *     the stack place differs; where both are equal (a clock coarser than the time between two
 *     expansions at one stack depth, as the 1 ms clocks of some virtual machines and of Windows
 *     are) the stale handle is not refused. The expanders never hold a handle past the expander
 *     call that received it, so they never meet this; it bounds only what a faulty expander can
 *     do.
 *   - Text is UTF-8 as (pointer, length), never NUL-terminated; a length of 0 allows any pointer,
 *     NULL included. Text returned by the host stays valid until the expansion call returns, and
 *     describes memory as below. A text passed in is valid only while the call runs: a host
 *     copies what it keeps, a `fail` message and a string's value among them.
 *   - A text passed in, and `make_stream`'s trees, must describe memory: unless its size is 0, a
 *     pointer that is not NULL (for trees, aligned for x690_tree), a size of at most PTRDIFF_MAX
 *     bytes, and an end (pointer + size) that does not wrap around the address space. The host
 *     tells each of those apart before it reads anything; memory that can exist is read as
 *     given.
 *   - Out-parameters are written only on X690_OK (and the lexer's message on X690_LEX_ERROR).
 *     Every out-parameter must be non-NULL and aligned for its type. A NULL or misaligned one,
 *     or a text or trees that describe no memory, is X690_BAD_ARGUMENT and the call is refused
 *     before it reads a handle or the memory: it consumes nothing and makes nothing, even where
 *     an operation below consumes "whatever the status". The host cannot hand back what it
 *     would make, and the caller still holds what it passed, so that is the one outcome that
 *     leaks nothing and that every host can give.
 *   - Nothing unwinds across the boundary in either direction: a host that can fail internally
 *     (a panic, an exception) catches it and returns X690_HOST_FAILURE.
 */
#ifndef X690_HOST_X690_HOST_H_
#define X690_HOST_X690_HOST_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define X690_NOEXCEPT noexcept
extern "C" {
#else
#define X690_NOEXCEPT
#endif

/* Raised whenever the table or a struct below changes in a way an older side cannot read. */
#define X690_HOST_ABI_VERSION 2u

typedef uint32_t x690_status;
#define X690_OK 0u
/* `parse` was given text that is not a token stream. */
#define X690_LEX_ERROR 1u
/* A handle that is 0, unknown, of another expansion, already given back, or of the wrong kind. */
#define X690_BAD_HANDLE 2u
/* An argument outside its documented range: a NULL out-parameter, a text or trees that describe
 * no memory, an unknown delimiter or spacing, a character that is not punctuation, a name that is
 * not an identifier, text that is not UTF-8. */
#define X690_BAD_ARGUMENT 3u
/* The host failed inside the call for a reason of its own (it caught a panic). */
#define X690_HOST_FAILURE 4u
/* The expander failed for a reason that is not the input's; it passed the reason to `fail`. */
#define X690_EXPANSION_FAILED 5u
/* Host and expander were built against different versions of this header. */
#define X690_VERSION_MISMATCH 6u

/* The statuses above, in order, for code that derives per-status lists from them:
 * X690_HOST_STATUSES(F) expands to F(OK) F(LEX_ERROR) ... F(VERSION_MISMATCH). */
/* clang-format off: one status a line, as above */
#define X690_HOST_STATUSES(F) \
  F(OK)                       \
  F(LEX_ERROR)                \
  F(BAD_HANDLE)               \
  F(BAD_ARGUMENT)             \
  F(HOST_FAILURE)             \
  F(EXPANSION_FAILED)         \
  F(VERSION_MISMATCH)
/* clang-format on */

typedef uint32_t x690_stream;
typedef uint32_t x690_tree;
typedef uint32_t x690_cursor;
typedef uint32_t x690_span;

typedef struct x690_str {
  const char* ptr;
  size_t len;
} x690_str;

typedef uint32_t x690_tree_kind;
#define X690_TREE_END 0u /* the cursor is exhausted */
#define X690_TREE_GROUP 1u
#define X690_TREE_IDENT 2u
#define X690_TREE_PUNCT 3u
#define X690_TREE_LITERAL 4u

typedef uint32_t x690_delimiter;
#define X690_DELIM_PARENTHESIS 1u
#define X690_DELIM_BRACE 2u
#define X690_DELIM_BRACKET 3u
#define X690_DELIM_NONE 4u /* invisible, as a macro_rules! fragment is passed on */

typedef uint32_t x690_spacing;
#define X690_SPACING_ALONE 0u
#define X690_SPACING_JOINT 1u /* the next token is punctuation written right after this one */

/* One token tree as `next` reports it. Fields that do not apply to `kind` are zero. */
typedef struct x690_token {
  x690_tree_kind kind;
  /* The whole token; for a group, from its opening to its closing delimiter. */
  x690_span span;
  /* X690_TREE_GROUP: the delimiter, the opening delimiter's span, and the contents as a new
   * stream that the caller now owns. */
  x690_delimiter delimiter;
  x690_span span_open;
  x690_stream contents;
  /* X690_TREE_PUNCT: the character as a Unicode scalar value, and its spacing. */
  uint32_t punct;
  x690_spacing spacing;
  /* X690_TREE_IDENT and X690_TREE_LITERAL: the token as the source spells it, e.g. "r#type",
   * "0x1f_u8", "\"a b\"", "1.2". */
  x690_str text;
} x690_token;

/* The operations of a host, in table order. Every one is set (none is NULL), returns an
 * x690_status, and may return X690_HOST_FAILURE besides the statuses listed for it. */
typedef struct x690_host_vtable {
  uint32_t abi_version; /* X690_HOST_ABI_VERSION */
  uint32_t size;        /* sizeof(x690_host_vtable), so that operations can be appended */

  /* Lexes `text` into a new stream at the call site's span.
   * X690_OK: `*stream` is the new stream.
   * X690_LEX_ERROR: the text is not a token stream; `*message` holds the lexer's reason.
   * X690_BAD_ARGUMENT: `text` is not UTF-8. */
  x690_status (*parse)(void* context, x690_str text, x690_stream* stream, x690_str* message);

  /* Consumes `stream`, whatever the status, into a cursor over its top-level token trees.
   * X690_OK: `*cursor` is the new cursor.
   * X690_BAD_HANDLE: `stream` is not a live stream. */
  x690_status (*open)(void* context, x690_stream stream, x690_cursor* cursor);

  /* Advances `cursor` by one tree.
   * X690_OK: `*token` is the next tree, or has kind X690_TREE_END once the cursor is exhausted
   *   (and on every later call).
   * X690_BAD_HANDLE: `cursor` is not a live cursor. */
  x690_status (*next)(void* context, x690_cursor cursor, x690_token* token);

  /* Gives back a stream, cursor or tree. The handle is given back whatever the status.
   * X690_OK, or X690_BAD_HANDLE: `handle` is not live. */
  x690_status (*release)(void* context, uint32_t handle);

  /* X690_OK: `*span` is the span of the macro invocation. */
  x690_status (*call_site)(void* context, x690_span* span);

  /* A new punctuation tree.
   * X690_OK: `*tree` is the new tree.
   * X690_BAD_ARGUMENT: `punct` is not one of = < > ! ~ + - * / % ^ & | @ . , ; : # $ ? ', or
   *   `spacing` is unknown.
   * X690_BAD_HANDLE: `span` is not a span of this expansion. */
  x690_status (*make_punct)(void* context, uint32_t punct, x690_spacing spacing, x690_span span,
                            x690_tree* tree);

  /* A new identifier tree named `name`, an identifier that is not raw ("core").
   * X690_OK: `*tree` is the new tree.
   * X690_BAD_ARGUMENT: `name` is not an identifier; a host that can only find that out by
   *   failing (the compiler panics) returns X690_HOST_FAILURE instead.
   * X690_BAD_HANDLE: `span` is not a span of this expansion. */
  x690_status (*make_ident)(void* context, x690_str name, x690_span span, x690_tree* tree);

  /* A new string literal tree holding `value`, escaped as the compiler escapes string literals.
   * X690_OK: `*tree` is the new tree.
   * X690_BAD_ARGUMENT: `value` is not UTF-8.
   * X690_BAD_HANDLE: `span` is not a span of this expansion. */
  x690_status (*make_string)(void* context, x690_str value, x690_span span, x690_tree* tree);

  /* Consumes `contents`, whatever the status, into a new group tree whose opening, closing and
   * whole spans are all `span`.
   * X690_OK: `*tree` is the new tree.
   * X690_BAD_ARGUMENT: `delimiter` is unknown.
   * X690_BAD_HANDLE: `contents` is not a live stream, or `span` not a span of this expansion. */
  x690_status (*make_group)(void* context, x690_delimiter delimiter, x690_stream contents,
                            x690_span span, x690_tree* tree);

  /* Consumes every tree in trees[0..count], whatever the status, into one new stream, in order.
   * `trees` may be NULL when `count` is 0; trees that describe no memory (NULL with another
   * count, a count whose size in bytes is above PTRDIFF_MAX or wraps, an end that wraps) are
   * X690_BAD_ARGUMENT, nothing consumed.
   * X690_OK: `*stream` is the new stream.
   * X690_BAD_HANDLE: one of the handles is not a live tree (the live trees among them are still
   *   consumed). */
  x690_status (*make_stream)(void* context, const x690_tree* trees, size_t count,
                             x690_stream* stream);

  /* Records why the expansion is failing; the host reports the first message it was given once
   * the expander returns X690_EXPANSION_FAILED. X690_OK, or X690_BAD_ARGUMENT for a message that
   * describes no memory, which is not recorded. */
  x690_status (*fail)(void* context, x690_str message);
} x690_host_vtable;

/* The table's operations in table order, for code that derives per-operation lists from it:
 * X690_HOST_OPERATIONS(F) expands to F(parse) F(open) ... F(fail). */
/* clang-format off: one operation a line, as in the table */
#define X690_HOST_OPERATIONS(F) \
  F(parse)                      \
  F(open)                       \
  F(next)                       \
  F(release)                    \
  F(call_site)                  \
  F(make_punct)                 \
  F(make_ident)                 \
  F(make_string)                \
  F(make_group)                 \
  F(make_stream)                \
  F(fail)
/* clang-format on */

typedef struct x690_host {
  const x690_host_vtable* vtable;
  void* context;
} x690_host;

/* The expanders, one a line: F(encode_oid) stands for the macro `encode_oid!` and its entry
 * point `x690_encode_oid`, declared below. The one list of them, which every per-expander list
 * (the Rust bridge, the test suites) is derived from. */
/* clang-format off: one expander a line */
#define X690_EXPANDERS(F) \
  F(encode_oid)           \
  F(encode_int)
/* clang-format on */

/* The entry point of each expander. Each consumes `input` and returns:
 *   X690_OK: `*output` holds the expansion, a stream the caller now owns: the encoded array, or
 *     a compile-error invocation when the input is at fault;
 *   X690_EXPANSION_FAILED: the expansion could not be made (a host operation failed, memory ran
 *     out); the reason went to `fail` first;
 *   X690_BAD_ARGUMENT: `host` or `output` is NULL;
 *   X690_VERSION_MISMATCH: the table is NULL, of another ABI version, shorter than this one, or
 *     has an operation unset.
 * With a NULL `host` or a table it cannot use the expander makes no call and leaves `input` with
 * the caller; otherwise `input` is consumed. They never unwind. */
#define X690_DECLARE_EXPANDER(name)                                                      \
  x690_status x690_##name(const x690_host* host, x690_stream input, x690_stream* output) \
      X690_NOEXCEPT;
X690_EXPANDERS(X690_DECLARE_EXPANDER)
#undef X690_DECLARE_EXPANDER

/* The name of `status` as written in this header without its prefix ("OK", "HOST_FAILURE"), or
 * "UNKNOWN_STATUS" for a value this header does not define. The text is static. */
x690_str x690_status_name(x690_status status) X690_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* X690_HOST_X690_HOST_H_ */
