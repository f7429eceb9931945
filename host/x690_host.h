/* The C ABI between the compiler-facing Rust half of x690-literals and its C++ expanders.
 *
 * The Rust half owns every token stream, token and span and hands out integer handles to them;
 * the C++ half asks for work through a versioned table of function pointers and a context pointer.
 * Rules that hold for every symbol here:
 *   - Handles are never 0; 0 means "no handle". Streams and cursors are resources: each one the
 *     caller receives must be given back exactly once, by `release` or by passing it to an
 *     operation documented as consuming it. Spans are plain values, valid until the expansion
 *     call returns, and are never released.
 *   - Text is UTF-8 as (pointer, length), never NUL-terminated. Text returned by the host stays
 *     valid until the expansion call returns.
 *   - Every function returns an x690_status; out-parameters are written only on X690_OK (and the
 *     lexer's message on X690_LEX_ERROR).
 *   - Nothing unwinds across the boundary in either direction.
 */
#ifndef X690_HOST_H_
#define X690_HOST_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define X690_NOEXCEPT noexcept
extern "C" {
#else
#define X690_NOEXCEPT
#endif

#define X690_HOST_ABI_VERSION 1u

typedef uint32_t x690_status;
#define X690_OK 0u
/* `parse` was given text that is not a token stream. */
#define X690_LEX_ERROR 1u
/* A handle that is 0, already given back, or of the wrong kind. */
#define X690_BAD_HANDLE 2u
/* An argument outside its documented range (an unknown delimiter, a character that is not
 * punctuation, an identifier that is not one). */
#define X690_BAD_ARGUMENT 3u
/* The host failed inside the call (it caught a panic). */
#define X690_HOST_FAILURE 4u
/* The expander failed for a reason that is not the input's; it reported the text first. */
#define X690_EXPANSION_FAILED 5u
/* Host and core were built against different versions of this header. */
#define X690_VERSION_MISMATCH 6u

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
#define X690_DELIM_NONE 4u /* invisible, as left by a macro_rules! fragment */

typedef uint32_t x690_spacing;
#define X690_SPACING_ALONE 0u
#define X690_SPACING_JOINT 1u

/* One token tree as `next` reports it. Fields that do not apply to `kind` are zero. */
typedef struct x690_token {
  x690_tree_kind kind;
  x690_span span; /* the whole token; for a group, opening to closing delimiter */
  /* X690_TREE_GROUP */
  x690_delimiter delimiter;
  x690_span span_open;
  x690_stream contents; /* a stream the caller now owns */
  /* X690_TREE_PUNCT */
  uint32_t punct;
  x690_spacing spacing;
  /* X690_TREE_IDENT and X690_TREE_LITERAL: the token as written, e.g. "r#type", "0x1f_u8" */
  x690_str text;
} x690_token;

typedef struct x690_host_vtable {
  uint32_t abi_version; /* X690_HOST_ABI_VERSION */
  uint32_t size;        /* sizeof(x690_host_vtable), for appending operations compatibly */

  /* The stream's tokens in order as text on one line, whatever its length. */
  x690_status (*render)(void* context, x690_stream stream, x690_str* text);
  /* Lexes text into a new stream. On X690_LEX_ERROR `message` holds the lexer's reason. */
  x690_status (*parse)(void* context, x690_str text, x690_stream* stream, x690_str* message);
  /* Consumes the stream, whatever the status, into a cursor over its top-level token trees. */
  x690_status (*open)(void* context, x690_stream stream, x690_cursor* cursor);
  /* The cursor's next tree, or kind X690_TREE_END once it is exhausted. */
  x690_status (*next)(void* context, x690_cursor cursor, x690_token* token);
  /* Gives back a stream, cursor or tree. */
  x690_status (*release)(void* context, uint32_t handle);

  x690_status (*call_site)(void* context, x690_span* span);

  x690_status (*make_punct)(void* context, uint32_t punct, x690_spacing spacing, x690_span span,
                            x690_tree* tree);
  x690_status (*make_ident)(void* context, x690_str name, x690_span span, x690_tree* tree);
  /* A string literal holding `value`, escaped as the compiler escapes string literals. */
  x690_status (*make_string)(void* context, x690_str value, x690_span span, x690_tree* tree);
  /* Consumes `contents`, whatever the status. Opening, closing and whole spans are all `span`. */
  x690_status (*make_group)(void* context, x690_delimiter delimiter, x690_stream contents,
                            x690_span span, x690_tree* tree);
  /* Consumes every tree in trees[0..count], whatever the status, into one new stream, in order. */
  x690_status (*make_stream)(void* context, const x690_tree* trees, size_t count,
                             x690_stream* stream);

  /* Records why the expansion failed (X690_EXPANSION_FAILED); the host reports it. */
  x690_status (*fail)(void* context, x690_str message);
} x690_host_vtable;

typedef struct x690_host {
  const x690_host_vtable* vtable;
  void* context;
} x690_host;

/* The expanders. Each consumes `input` and, on X690_OK, stores the expansion in `output`: the
 * encoded array, or a compile-error invocation when the input is at fault. Any other status means
 * the expansion could not be produced; with X690_EXPANSION_FAILED the text went to `fail` first.
 * Only a null host or one of another ABI version (X690_BAD_ARGUMENT, X690_VERSION_MISMATCH)
 * leaves `input` with the caller. They never unwind. */
x690_status x690_encode_oid(const x690_host* host, x690_stream input,
                            x690_stream* output) X690_NOEXCEPT;
x690_status x690_encode_int(const x690_host* host, x690_stream input,
                            x690_stream* output) X690_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* X690_HOST_H_ */
