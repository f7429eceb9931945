//! Whether a static library defines functions as machine code, read from the `ar` archive (as
//! `ar` and `lib.exe` write it) and the symbol tables of its ELF, Mach-O and COFF objects.
//!
//! An LTO object holds no machine code: GCC's slim objects are ELF files whose symbol table has
//! none of the functions, Clang's are LLVM bitcode. Only a linker that runs LTO can link them,
//! and rustc's linker may not, so a library of them can leave the macros unloadable.
//!
//! Offsets are read as `u64`; one that points past the end reads as `u64::MAX`, which points past
//! every end, so that a damaged file reads as one without the functions rather than panicking.

/// `Some(true)` when every one of `functions` (at most 32) is defined as a function in some
/// object of the archive; `Some(false)` when one is not and every member could be read; `None`
/// when that cannot be told: not an archive of the common format, or a member of an object
/// format not read here (XCOFF, or the objects of MSVC's `/GL`, say), which might define it.
pub fn defines_functions(archive: &[u8], functions: &[&str]) -> Option<bool> {
    if !archive.starts_with(b"!<arch>\n") {
        return None;
    }
    let mut found = 0u32;
    let mut unreadable = false;
    let mut at: usize = 8;
    while at + 60 <= archive.len() {
        let header = &archive[at..at + 60];
        let start = at + 60;
        let end = start.saturating_add(decimal(&header[48..58]));
        if end > archive.len() {
            return None;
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
        let is_index = name.starts_with(b"/ ")
            || name.starts_with(b"//")
            || name.starts_with(b"/SYM64/")
            || name.starts_with(b"__.SYMDEF");
        if !is_index {
            match object_defines(body, functions) {
                Some(defined) => found |= defined,
                None => unreadable = true,
            }
        }
        at = end + (end & 1);
    }
    if found.count_ones() as usize == functions.len() {
        Some(true)
    } else if unreadable {
        None
    } else {
        Some(false)
    }
}

/// The `functions` that `object` defines, a bit for each; `None` for a format not read here.
fn object_defines(object: &[u8], functions: &[&str]) -> Option<u32> {
    let magic = Reader {
        bytes: object,
        big_endian: true,
    }
    .uint(0, 4);
    match magic {
        // LLVM bitcode, bare or in its wrapper: no machine code.
        0x4243_c0de | 0xdec0_170b => Some(0),
        0x7f45_4c46 => Some(elf_defines(object, functions)),
        0xfeed_facf | 0xcffa_edfe | 0xfeed_face | 0xcefa_edfe => {
            Some(macho_defines(object, functions))
        }
        // COFF's machine field, little-endian: x86-64, x86, ARM64, ARM Thumb-2.
        _ => match magic >> 16 {
            0x6486 | 0x4c01 | 0x64aa | 0xc401 => Some(coff_defines(object, functions)),
            _ => None,
        },
    }
}

/// Reads unsigned integers of one byte order.
struct Reader<'a> {
    bytes: &'a [u8],
    big_endian: bool,
}

impl Reader<'_> {
    /// The `length` bytes at `at`, where they are all there.
    fn slice(&self, at: u64, length: u64) -> Option<&[u8]> {
        let start = usize::try_from(at).ok()?;
        let end = start.checked_add(usize::try_from(length).ok()?)?;
        self.bytes.get(start..end)
    }

    /// The integer of `width` bytes at `at`, or `u64::MAX` where they are not all there.
    fn uint(&self, at: u64, width: u64) -> u64 {
        let bytes = match self.slice(at, width) {
            Some(bytes) => bytes,
            None => return u64::MAX,
        };
        let mut value = 0;
        for index in 0..bytes.len() {
            let at = if self.big_endian {
                index
            } else {
                bytes.len() - 1 - index
            };
            value = value << 8 | u64::from(bytes[at]);
        }
        value
    }

    /// The bits of the `functions` whose name, then a NUL, is at `at`.
    fn names(&self, at: u64, functions: &[&str]) -> u32 {
        let mut bits = 0;
        let mut bit = 1;
        for function in functions {
            if let Some(name) = self.slice(at, function.len() as u64 + 1) {
                if name.strip_suffix(b"\0") == Some(function.as_bytes()) {
                    bits |= bit;
                }
            }
            bit <<= 1;
        }
        bits
    }
}

/// ELF: in every symbol table, the global or weak functions defined in a section.
fn elf_defines(elf: &[u8], functions: &[&str]) -> u32 {
    let mut read = Reader {
        bytes: elf,
        big_endian: false,
    };
    let wide = read.uint(4, 1) == 2;
    read.big_endian = read.uint(5, 1) == 2;
    let length = elf.len() as u64;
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
                bits |= read.names(name, functions);
            }
            symbol += symbol_size;
        }
    }
    bits
}

/// Mach-O: in the symbol table, the external symbols defined in a section; a C name there
/// starts with `_`.
fn macho_defines(macho: &[u8], functions: &[&str]) -> u32 {
    let read = Reader {
        bytes: macho,
        big_endian: macho[0] == 0xfe,
    };
    let length = macho.len() as u64;
    let wide = read.uint(0, 4) == 0xfeed_facf;
    let commands = read.uint(16, 4);
    let mut command = if wide { 32 } else { 28 };
    let mut bits = 0;
    let mut index = 0;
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
                        bits |= read.names(name + 1, functions);
                    }
                }
                symbol += symbol_size;
            }
        }
        let size = read.uint(command + 4, 4);
        command = command.saturating_add(size.max(8));
    }
    bits
}

/// COFF: the external functions defined in a section. A name of more than 8 bytes, as every
/// entry point's, is in the string table after the symbols; a C name on x86 starts with `_`.
fn coff_defines(coff: &[u8], functions: &[&str]) -> u32 {
    let read = Reader {
        bytes: coff,
        big_endian: false,
    };
    let prefix = u64::from(read.uint(0, 2) == 0x14c);
    let symbols = read.uint(8, 4);
    let count = read.uint(12, 4);
    let strings = symbols.saturating_add(count.saturating_mul(18));
    let mut bits = 0;
    let mut index = 0;
    let mut symbol = symbols;
    while index < count && symbol < coff.len() as u64 {
        let section = read.uint(symbol.saturating_add(12), 2);
        let is_defined = section != 0 && section < 0xff00; // not undefined, absolute or debug
        let is_function = read.uint(symbol.saturating_add(14), 2) == 0x20;
        let is_external = read.uint(symbol.saturating_add(16), 1) == 2;
        if is_defined && is_function && is_external && read.uint(symbol, 4) == 0 {
            let name = strings.saturating_add(read.uint(symbol.saturating_add(4), 4));
            if read.uint(name, prefix) == prefix * u64::from(b'_') {
                bits |= read.names(name.saturating_add(prefix), functions);
            }
        }
        // One record, then as many auxiliary ones as it says.
        let records = read.uint(symbol.saturating_add(17), 1).saturating_add(1);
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
