//! Whether a static library defines functions as machine code, read from the `ar` archive and
//! the symbol tables of its ELF and Mach-O objects.
//!
//! An LTO object holds no machine code: GCC's slim objects are ELF files whose symbol table has
//! none of the functions, Clang's are LLVM bitcode. Only a linker that runs LTO can link them,
//! and rustc's linker may not, so a library of them can leave the macros unloadable.

/// `Some(true)` when every one of `functions` is defined as a function in some object of the
/// archive; `Some(false)` when one is not and every member could be read; `None` when that
/// cannot be told: not an archive of the common format, or a member of an object format not
/// read here (COFF, say), which might define it.
pub fn defines_functions(archive: &[u8], functions: &[&str]) -> Option<bool> {
    if !archive.starts_with(b"!<arch>\n") {
        return None;
    }
    let mut found = vec![false; functions.len()];
    let mut unreadable = false;
    let mut at = 8;
    while at + 60 <= archive.len() {
        let header = &archive[at..at + 60];
        let size = decimal(&header[48..58])?;
        let start = at + 60;
        let end = start.checked_add(size)?;
        if end > archive.len() {
            return None;
        }
        // The GNU format keeps the name in the header ("name/", "/7" into the "//" member),
        // the BSD one after it for "#1/<length>".
        let mut name = &header[..16];
        let mut body = &archive[start..end];
        if name.starts_with(b"#1/") {
            let length = decimal(&name[3..])?;
            if length > body.len() {
                return None;
            }
            name = &body[..length];
            body = &body[length..];
        }
        let is_index = name.starts_with(b"/ ")
            || name.starts_with(b"//")
            || name.starts_with(b"/SYM64/")
            || name.starts_with(b"__.SYMDEF");
        if !is_index && !object_defines(body, functions, &mut found) {
            unreadable = true;
        }
        at = end + (end & 1);
    }
    let mut all = true;
    for found in found {
        all &= found;
    }
    if all {
        Some(true)
    } else if unreadable {
        None
    } else {
        Some(false)
    }
}

/// Marks in `found` the `functions` that `object` defines; false for a format not read here.
fn object_defines(object: &[u8], functions: &[&str], found: &mut [bool]) -> bool {
    if object.starts_with(b"BC\xc0\xde") || object.starts_with(b"\xde\xc0\x17\x0b") {
        // LLVM bitcode, bare or in its wrapper: no machine code.
        true
    } else if object.starts_with(b"\x7fELF") {
        elf_defines(object, functions, found).is_some()
    } else if object.len() >= 4 {
        let magic = u32::from_le_bytes([object[0], object[1], object[2], object[3]]);
        match magic {
            0xfeed_facf | 0xcffa_edfe | 0xfeed_face | 0xcefa_edfe => {
                macho_defines(object, functions, found).is_some()
            }
            _ => false,
        }
    } else {
        false
    }
}

/// Reads fixed-width integers of one byte order; `None` past the end.
struct Reader<'a> {
    bytes: &'a [u8],
    big_endian: bool,
}

impl Reader<'_> {
    fn uint(&self, at: usize, width: usize) -> Option<u64> {
        let bytes = self.bytes.get(at..at.checked_add(width)?)?;
        let mut value = 0u64;
        for index in 0..width {
            let byte = if self.big_endian {
                bytes[index]
            } else {
                bytes[width - 1 - index]
            };
            value = value << 8 | u64::from(byte);
        }
        Some(value)
    }

    fn at(&self, at: usize, width: usize) -> Option<usize> {
        usize::try_from(self.uint(at, width)?).ok()
    }

    /// The NUL-terminated name at `at`.
    fn name(&self, at: usize) -> Option<&[u8]> {
        let rest = self.bytes.get(at..)?;
        let mut length = 0;
        while length < rest.len() && rest[length] != 0 {
            length += 1;
        }
        Some(&rest[..length])
    }
}

fn mark(name: &[u8], functions: &[&str], found: &mut [bool]) {
    for (index, function) in functions.iter().enumerate() {
        if name == function.as_bytes() {
            found[index] = true;
        }
    }
}

/// ELF: every symbol table, and in it the global or weak functions defined in a section.
fn elf_defines(elf: &[u8], functions: &[&str], found: &mut [bool]) -> Option<()> {
    let wide = match elf.get(4)? {
        1 => false,
        2 => true,
        _ => return None,
    };
    let read = Reader {
        bytes: elf,
        big_endian: *elf.get(5)? == 2,
    };
    let (word, sections_at, entry_size_at) = if wide {
        (8, 0x28, 0x3a)
    } else {
        (4, 0x20, 0x2e)
    };
    let sections = read.at(sections_at, word)?;
    let entry_size = read.at(entry_size_at, 2)?;
    let mut count = read.at(entry_size_at + 2, 2)?;
    if count == 0 && sections != 0 {
        // More sections than the header's field holds: the count is the first one's size.
        count = read.at(sections + if wide { 32 } else { 20 }, word)?;
    }
    // Offsets within a section header, then within a symbol.
    let (offset_at, size_at, link_at) = if wide { (24, 32, 40) } else { (16, 20, 24) };
    let (symbol_size, info_at, index_at) = if wide { (24, 4, 6) } else { (16, 12, 14) };
    for section in 0..count {
        let header = sections.checked_add(section.checked_mul(entry_size)?)?;
        if read.uint(header + 4, 4)? != 2 {
            continue; // not SHT_SYMTAB
        }
        let symbols = read.at(header + offset_at, word)?;
        let symbols_size = read.at(header + size_at, word)?;
        let strings_header = sections.checked_add(read.at(header + link_at, 4)? * entry_size)?;
        let strings = read.at(strings_header + offset_at, word)?;
        let end = symbols.checked_add(symbols_size)?;
        let mut symbol = symbols;
        while symbol + symbol_size <= end {
            let info = read.uint(symbol + info_at, 1)?;
            let index = read.uint(symbol + index_at, 2)?;
            let is_function = info & 0xf == 2 || info & 0xf == 10; // STT_FUNC, STT_GNU_IFUNC
            let is_visible = info >> 4 == 1 || info >> 4 == 2; // STB_GLOBAL, STB_WEAK
            let is_defined = index != 0 && (index < 0xff00 || index == 0xffff); // or SHN_XINDEX
            if is_function && is_visible && is_defined {
                let name = read.name(strings.checked_add(read.at(symbol, 4)?)?)?;
                mark(name, functions, found);
            }
            symbol += symbol_size;
        }
    }
    Some(())
}

/// Mach-O: the symbol table, and in it the external symbols defined in a section; C names
/// there start with `_`.
fn macho_defines(macho: &[u8], functions: &[&str], found: &mut [bool]) -> Option<()> {
    let read = Reader {
        bytes: macho,
        big_endian: macho[0] == 0xfe,
    };
    let wide = read.uint(0, 4)? == 0xfeed_facf;
    let commands = read.at(16, 4)?;
    let mut command = if wide { 32 } else { 28 };
    for _ in 0..commands {
        let size = read.at(command + 4, 4)?;
        if read.uint(command, 4)? == 2 {
            // LC_SYMTAB
            let symbols = read.at(command + 8, 4)?;
            let count = read.at(command + 12, 4)?;
            let strings = read.at(command + 16, 4)?;
            let symbol_size = if wide { 16 } else { 12 };
            for symbol in 0..count {
                let symbol = symbols.checked_add(symbol * symbol_size)?;
                let kind = read.uint(symbol + 4, 1)?;
                // Not a debugging entry, defined in a section (N_SECT), external (N_EXT).
                if kind & 0xe0 == 0 && kind & 0x0e == 0x0e && kind & 1 == 1 {
                    let name = read.name(strings.checked_add(read.at(symbol, 4)?)?)?;
                    if let Some(name) = name.strip_prefix(b"_") {
                        mark(name, functions, found);
                    }
                }
            }
        }
        if size == 0 {
            return None;
        }
        command = command.checked_add(size)?;
    }
    Some(())
}

/// The decimal number in an `ar` header field, padded with spaces.
fn decimal(field: &[u8]) -> Option<usize> {
    let mut value: usize = 0;
    let mut digits = 0;
    for &byte in field {
        match byte {
            b'0'..=b'9' if digits >= 0 => {
                value = value
                    .checked_mul(10)?
                    .checked_add(usize::from(byte - b'0'))?;
                digits += 1;
            }
            b' ' if digits > 0 => digits = -1,
            b' ' => {}
            _ => return None,
        }
    }
    if digits == 0 {
        None
    } else {
        Some(value)
    }
}
