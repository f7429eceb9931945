//! The one reading of the static library the build made: each object's kind, from its header
//! (`build_script/object_format.rs`), and whether the entry points are defined as machine code,
//! from the `ar` archive (as `ar` and `lib.exe` write it) and the symbol tables of its ELF,
//! Mach-O and COFF objects.
//!
//! An LTO object holds no machine code: GCC's slim objects are ELF files whose symbol table has
//! none of the functions, Clang's are LLVM bitcode. Only a linker that runs LTO can link them,
//! and rustc's linker may not, so a library of them can leave the macros unloadable.

use crate::object_format::{self, Kind, Made, Reader, COFF_X86};

/// Reads each object of `archive` once, as `ar` and `lib.exe` write it: `Err` with what the
/// first that is not `needed` was made as, a member of a format not read here among them (any
/// object will do where `needed` is `None`); else `Some(true)` when every one of `functions` (at
/// most 32) is defined as a function in some object, `Some(false)` when one is not and every
/// member could be read, and `None` when that cannot be told: not an archive of the common
/// format, or a member whose symbols are not read here (XCOFF, or the objects of MSVC's `/GL`,
/// say), which might define it.
pub fn read_objects(
    archive: &[u8],
    needed: Option<&Kind>,
    functions: &[&str],
) -> Result<Option<bool>, Made> {
    if !archive.starts_with(b"!<arch>\n") {
        return Ok(None);
    }
    let mut found = 0u32;
    let mut unreadable = false;
    // After the magic, each member is a 60-byte header, the name in its first 16 bytes and the
    // size in decimal at 48, then its body, padded to an even length.
    let mut at: usize = 8;
    while at + 60 <= archive.len() {
        let header = &archive[at..at + 60];
        let start = at + 60;
        let end = start.saturating_add(decimal(&header[48..58]));
        if end > archive.len() {
            return Ok(None);
        }
        // The GNU format keeps a name in the header ("name/", "/7" into the "//" member), the
        // BSD one after it, for "#1/<length>".
        let mut name = &header[..16];
        let mut body = &archive[start..end];
        if name.starts_with(b"#1/") {
            let length = decimal(&name[3..]).min(body.len());
            name = &body[..length];
            body = &body[length..];
        }
        // The archive's own members: GNU's and COFF's are named "/" and a name ("/", "//",
        // "/SYM64/", "/<ECSYMBOLS>/"), not a number, which would point into the long names.
        let is_index = (name.starts_with(b"/") && !name.get(1).map_or(false, u8::is_ascii_digit))
            || name.starts_with(b"__.SYMDEF");
        if !is_index {
            let defined = match object_format::of_object(body) {
                Some(kind) if needed.map_or(false, |needed| kind != *needed) => {
                    return Err(Made::Kind(kind))
                }
                Some(kind) => object_defines(body, &kind, functions),
                None if object_format::is_bitcode(body) => Some(0),
                None if needed.is_some() => {
                    return Err(Made::Other(object_format::other_named(body)))
                }
                None => None,
            };
            match defined {
                Some(defined) => found |= defined,
                None => unreadable = true,
            }
        }
        at = end + (end & 1);
    }
    Ok(if found.count_ones() as usize == functions.len() {
        Some(true)
    } else if unreadable {
        None
    } else {
        Some(false)
    })
}

/// The `functions` that `object`, of `kind`, defines, a bit for each; `None` where its symbols
/// are not read here.
fn object_defines(object: &[u8], kind: &Kind, functions: &[&str]) -> Option<u32> {
    let read = Reader {
        bytes: object,
        big_endian: kind.big_endian,
    };
    let wide = kind.bits == 64;
    match kind.format {
        "ELF" => Some(elf_defines(&read, wide, functions)),
        "Mach-O" => Some(macho_defines(&read, wide, functions)),
        // COFF, but not an anonymous object of MSVC's `/GL` or `/bigobj`, whose machine comes
        // later.
        _ if read.uint(0, 2) == u64::from(kind.machine) => {
            Some(coff_defines(&read, kind.machine == COFF_X86, functions))
        }
        _ => None,
    }
}

/// The bits of the `functions` whose name, then a NUL, is at `at`.
fn names(read: &Reader, at: u64, functions: &[&str]) -> u32 {
    let mut bits = 0;
    let mut bit = 1;
    for function in functions {
        if let Some(name) = read.slice(at, function.len() as u64 + 1) {
            if name.strip_suffix(b"\0") == Some(function.as_bytes()) {
                bits |= bit;
            }
        }
        bit <<= 1;
    }
    bits
}

/// ELF: in its symbol table, the global or weak functions defined in a section.
fn elf_defines(read: &Reader, wide: bool, functions: &[&str]) -> u32 {
    let length = read.bytes.len() as u64;
    // Where, in the file header, a section header and a symbol, the fields read here are.
    let (word, sections_at, entry_size_at) = if wide {
        (8, 0x28, 0x3a)
    } else {
        (4, 0x20, 0x2e)
    };
    let (offset_at, size_at, link_at) = if wide { (24, 32, 40) } else { (16, 20, 24) };
    let (symbol_size, info_at, index_at) = if wide { (24, 4, 6) } else { (16, 12, 14) };
    let sections = read.uint(sections_at, word);
    let entry_size = read.uint(entry_size_at, 2);
    let mut count = read.uint(entry_size_at + 2, 2);
    if count == 0 {
        // More sections than the header's field holds: the count is the first one's size.
        count = read.uint(sections.saturating_add(size_at), word);
    }
    let mut bits = 0;
    let mut section = 0;
    // No more headers than the file has bytes, whatever a damaged count says.
    while section < count && section < length {
        let header = sections.saturating_add(section.saturating_mul(entry_size));
        section += 1;
        if read.uint(header.saturating_add(4), 4) != 2 {
            continue; // not SHT_SYMTAB
        }
        let symbols = read.uint(header.saturating_add(offset_at), word);
        let end = symbols.saturating_add(read.uint(header.saturating_add(size_at), word));
        let link = read.uint(header.saturating_add(link_at), 4);
        let strings_header = sections.saturating_add(link.saturating_mul(entry_size));
        let strings = read.uint(strings_header.saturating_add(offset_at), word);
        let end = end.min(length);
        let mut symbol = symbols;
        while symbol.saturating_add(symbol_size) <= end {
            let info = read.uint(symbol + info_at, 1);
            let index = read.uint(symbol + index_at, 2);
            let is_function = info & 0xf == 2 || info & 0xf == 10; // STT_FUNC, STT_GNU_IFUNC
            let is_visible = info >> 4 == 1 || info >> 4 == 2; // STB_GLOBAL, STB_WEAK
            let is_defined = index != 0 && (index < 0xff00 || index == 0xffff); // or SHN_XINDEX
            if is_function && is_visible && is_defined {
                let name = strings.saturating_add(read.uint(symbol, 4));
                bits |= names(read, name, functions);
            }
            symbol += symbol_size;
        }
        // An object has one symbol table: damaged headers that name it again are not read again.
        return bits;
    }
    bits
}

/// Mach-O: in the symbol table, the external symbols defined in a section; a C name there
/// starts with `_`.
fn macho_defines(read: &Reader, wide: bool, functions: &[&str]) -> u32 {
    let length = read.bytes.len() as u64;
    let commands = read.uint(16, 4);
    let mut command = if wide { 32 } else { 28 };
    let mut bits = 0;
    let mut index = 0;
    // Each command gives its size, taken as at least 8 so that the walk moves on; one that
    // starts past the end ends it.
    while index < commands && command < length {
        index += 1;
        if read.uint(command, 4) == 2 {
            // LC_SYMTAB
            let symbols = read.uint(command + 8, 4);
            let count = read.uint(command + 12, 4);
            let strings = read.uint(command + 16, 4);
            let symbol_size = if wide { 16 } else { 12 };
            let end = symbols.saturating_add(count.saturating_mul(symbol_size));
            let end = end.min(length);
            let mut symbol = symbols;
            while symbol.saturating_add(symbol_size) <= end {
                let kind = read.uint(symbol + 4, 1);
                // Not a debugging entry, defined in a section (N_SECT), external (N_EXT).
                if kind & 0xe0 == 0 && kind & 0x0e == 0x0e && kind & 1 == 1 {
                    let name = strings.saturating_add(read.uint(symbol, 4));
                    if read.uint(name, 1) == u64::from(b'_') {
                        bits |= names(read, name + 1, functions);
                    }
                }
                symbol += symbol_size;
            }
            // As in ELF, the one symbol table is read once.
            return bits;
        }
        let size = read.uint(command + 4, 4);
        command = command.saturating_add(size.max(8));
    }
    bits
}

/// COFF: the external functions defined in a section. A name of more than 8 bytes, as every
/// entry point's, is in the string table after the symbols; a C name on x86 starts with `_`. A
/// weak definition (GCC's and Clang's for MinGW and MSVC) is a weak external whose auxiliary
/// record names the symbol that defines it.
fn coff_defines(read: &Reader, is_x86: bool, functions: &[&str]) -> u32 {
    let prefix = u64::from(is_x86);
    let symbols = read.uint(8, 4);
    let count = read.uint(12, 4);
    let strings = symbols.saturating_add(count.saturating_mul(18));
    // Defined in a section: not undefined, absolute or debug.
    let in_section = |symbol: u64| {
        let section = read.uint(symbol.saturating_add(12), 2);
        section != 0 && section < 0xff00
    };
    let is_function = |symbol: u64| read.uint(symbol.saturating_add(14), 2) == 0x20;
    let mut bits = 0;
    let mut index = 0;
    let mut symbol = symbols;
    while index < count && symbol < read.bytes.len() as u64 {
        let class = read.uint(symbol.saturating_add(16), 1);
        let records = read.uint(symbol.saturating_add(17), 1);
        let defined = match class {
            2 => in_section(symbol) && is_function(symbol), // IMAGE_SYM_CLASS_EXTERNAL
            105 if records > 0 => {
                // IMAGE_SYM_CLASS_WEAK_EXTERNAL: the definition's index is in the next record.
                let tag = read.uint(symbol.saturating_add(18), 4);
                let definition = symbols.saturating_add(tag.saturating_mul(18));
                in_section(definition) && (is_function(symbol) || is_function(definition))
            }
            _ => false,
        };
        if defined && read.uint(symbol, 4) == 0 {
            let name = strings.saturating_add(read.uint(symbol.saturating_add(4), 4));
            if read.uint(name, prefix) == prefix * u64::from(b'_') {
                bits |= names(read, name.saturating_add(prefix), functions);
            }
        }
        // One record, then as many auxiliary ones as it says.
        let records = records.saturating_add(1);
        index = index.saturating_add(records);
        symbol = symbol.saturating_add(records.saturating_mul(18));
    }
    bits
}

/// The decimal number at the start of `field` (an `ar` header's, which spaces pad); 0 for none.
fn decimal(field: &[u8]) -> usize {
    let mut value: usize = 0;
    for byte in field {
        if !byte.is_ascii_digit() {
            break;
        }
        value = value
            .saturating_mul(10)
            .saturating_add(usize::from(byte - b'0'));
    }
    value
}
