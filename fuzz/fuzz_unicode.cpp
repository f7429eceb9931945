// UTF-8 decoding, identifiers and white-space trimming on arbitrary bytes, against a plain
// table-driven decoder, the White_Space list, and the XID classes as Unicode's data file states
// them (X690_DERIVED_CORE_PROPERTIES, its path, is set by the build).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "fuzz/reference.hpp"
#include "fuzz/xid_reference.hpp"
#include "src/unicode.hpp"
#include "tests/core/std_text.hpp"

namespace {

using x690::reference::require;

std::optional<x690::reference::XidClasses> xid;

// Every code point, and the first values past them, against the data file, once per run.
void check_every_code_point() {
  for (char32_t c = 0; c < x690::reference::XidClasses::kCodePoints + 0x100; ++c) {
    if (x690::is_xid_start(c) != xid->is_start(c) ||
        x690::is_xid_continue(c) != xid->is_continue(c) ||
        x690::is_reserved(c) != xid->is_reserved(c)) {
      std::fprintf(stderr,
                   "U+%04X: is_xid_start %d, is_xid_continue %d, is_reserved %d; %s says %d, %d, "
                   "%d (python3 tools/gen_unicode_tables.py --check tells whether the tables are "
                   "stale)\n",
                   static_cast<unsigned>(c), x690::is_xid_start(c), x690::is_xid_continue(c),
                   x690::is_reserved(c), xid->version.c_str(), xid->is_start(c),
                   xid->is_continue(c), xid->is_reserved(c));
      x690::reference::violated("the classes are the data files' at every code point");
    }
  }
}

// Decodes at every position of views that end at most four bytes further. Each view is copied,
// with up to three bytes before the position, to a buffer of its exact size, so that a read
// outside it is a reported overflow.
void check_decode(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const std::size_t before = pos < 3 ? pos : 3;
    for (std::size_t end = pos + 1; end <= text.size() && end <= pos + 4; ++end) {
      const std::size_t size = end - pos + before;
      const std::unique_ptr<char[]> copy(new char[size]);
      text.copy(copy.get(), size, pos - before);
      const std::string_view view(copy.get(), size);
      const x690::DecodedChar got = x690::decode_utf8(x690::text_view(view), before);
      const x690::reference::Utf8 expected = x690::reference::decode(text.substr(0, end), pos);
      require(got.length == expected.length, "decode_utf8 finds the well-formed length");
      require(got.length == 0 || got.code_point == expected.code_point,
              "decode_utf8 finds the code point");
    }
  }
}

void check_classes(std::string_view text) {
  bool identifier = !text.empty();
  bool first = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const x690::reference::Utf8 c = x690::reference::decode(text, pos);
    if (c.length == 0) {
      identifier = false;
      ++pos;
      continue;
    }
    const bool start = x690::is_xid_start(c.code_point);
    const bool cont = x690::is_xid_continue(c.code_point);
    require(start == xid->is_start(c.code_point), "is_xid_start is the data file's XID_Start");
    require(cont == xid->is_continue(c.code_point),
            "is_xid_continue is the data file's XID_Continue");
    require(!start || cont, "XID_Start is within XID_Continue");
    if (c.code_point < 0x80) {
      const char a = static_cast<char>(c.code_point);
      const bool letter = (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z');
      require(start == letter, "ASCII XID_Start is the letters");
      require(cont == (letter || a == '_' || (a >= '0' && a <= '9')),
              "ASCII XID_Continue is letters, digits and '_'");
    }
    require(x690::is_white_space(c.code_point) == x690::reference::is_white_space(c.code_point),
            "is_white_space holds for the 25 code points");
    identifier = identifier && (xid->is_reserved(c.code_point) ||
                                (first ? c.code_point == '_' || xid->is_start(c.code_point)
                                       : xid->is_continue(c.code_point)));
    first = false;
    pos += c.length;
  }
  require(x690::is_identifier(x690::text_view(text)) == identifier,
          "is_identifier is '_' or XID_Start, then XID_Continue, or reserved, over well-formed "
          "UTF-8");
}

void check_trim(std::string_view text) {
  const std::string_view trimmed = x690::std_view(x690::trim_white_space(x690::text_view(text)));
  const std::string_view expected = x690::reference::trim(text);
  require(
      trimmed.size() == expected.size() && (trimmed.empty() || trimmed.data() == expected.data()),
      "trim_white_space is the view without the white space at either end");
  require(x690::std_view(x690::trim_white_space(x690::text_view(trimmed))) == trimmed,
          "trimming twice changes nothing");
}

// Values that are no code point have no class.
void check_non_characters(std::string_view text) {
  if (text.size() < 4) return;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(text[i]);
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    require(!x690::is_xid_start(value) && !x690::is_xid_continue(value) &&
                !x690::is_reserved(value) && !x690::is_white_space(value),
            "surrogates and values above U+10FFFF have no class");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xid = x690::reference::XidClasses::load(X690_DERIVED_CORE_PROPERTIES);
  check_every_code_point();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_decode(text);
  check_classes(text);
  check_trim(text);
  check_non_characters(text);
  return 0;
}
