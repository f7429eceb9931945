//! The object format and machine of an object file, and the ones rustc needs for its target, so
//! that objects made for another machine stop the build here rather than fail rustc's link.
//!
//! rustc loads a proc macro into itself, so the objects must be for the machine rustc runs on,
//! even when the crates that use the macros are cross-compiled.
//!
//! Offsets are read as `u64`; bytes past the end read as `u64::MAX`, which points past every
//! end, so that a damaged file reads as one without what was looked for rather than panicking.

/// What an object file is for: its format, its machine by the number that format gives it, and
/// for ELF and Mach-O its word size and byte order, which a target fixes too (x32 objects are
/// ELF x86-64 of 32 bits).
#[derive(PartialEq)]
pub struct Kind {
    pub format: &'static str,
    pub machine: u32,
    /// The word size; 0 in COFF.
    pub bits: u32,
    /// The byte order; `false` in COFF.
    pub big_endian: bool,
}

/// What the objects of a library were made for, where rustc needs another kind.
pub enum Made {
    Kind(Kind),
    /// An object of none of the formats read here, by what the stop line calls it.
    Other(&'static str),
}

/// An architecture rustc names (`target_arch`), the name the stop line gives it, and its machine
/// number in ELF, COFF and Mach-O (0 for none).
type Machine = (&'static str, &'static str, u32, u32, u32);

/// COFF's x86, whose C symbols start with an `_`.
pub const COFF_X86: u32 = 0x014c;
/// MSVC's ARM in COFF, beside the Thumb-2 number the table gives ARM.
const COFF_ARM: u32 = 0x01c0;

#[rustfmt::skip]
const MACHINES: &[Machine] = &[
    ("x86_64", "x86-64", 62, 0x8664, 0x0100_0007),
    ("x86", "x86", 3, COFF_X86, 7),
    ("aarch64", "ARM64", 183, 0xaa64, 0x0100_000c),
    ("arm", "ARM", 40, 0x01c4, 12),
    ("riscv64", "RISC-V", 243, 0, 0),
    ("riscv32", "RISC-V", 243, 0, 0),
    ("powerpc64", "PowerPC64", 21, 0, 0x0100_0012),
    ("powerpc", "PowerPC", 20, 0, 18),
    ("s390x", "s390x", 22, 0, 0),
    ("mips64", "MIPS", 8, 0, 0),
    ("mips", "MIPS", 8, 0, 0),
    ("loongarch64", "LoongArch", 258, 0, 0),
    ("sparc64", "SPARC64", 43, 0, 0),
];

/// The target rustc builds the proc macro for, from cargo's `CARGO_CFG_TARGET_*`.
pub struct Target<'a> {
    pub arch: &'a str,
    pub os: &'a str,
    pub vendor: &'a str,
    pub pointer_width: &'a str,
    pub endian: &'a str,
}

/// The kind of object that rustc can link for `target`; `None` where that is not told here
/// (AIX's XCOFF, WebAssembly, an architecture not in the table).
pub fn needed(target: &Target) -> Option<Kind> {
    let (_, _, elf, coff, macho) = MACHINES.iter().find(|row| row.0 == target.arch)?;
    let (format, machine) = if target.os == "windows" || target.os == "uefi" {
        ("COFF", *coff)
    } else if target.vendor == "apple" {
        ("Mach-O", *macho)
    } else if target.os == "aix" {
        return None;
    } else {
        ("ELF", *elf)
    };
    if machine == 0 {
        return None;
    }
    let (bits, big_endian) = if format == "COFF" {
        (0, false)
    } else {
        (target.pointer_width.parse().ok()?, target.endian == "big")
    };
    Some(Kind {
        format,
        machine,
        bits,
        big_endian,
    })
}

/// The kind of the object that starts with `object`; `None` for what is none of these formats,
/// such as LLVM bitcode.
pub fn of_object(object: &[u8]) -> Option<Kind> {
    let little = Reader {
        bytes: object,
        big_endian: false,
    };
    let big = Reader {
        bytes: object,
        big_endian: true,
    };
    let (format, machine, bits, big_endian) = match big.uint(0, 4) {
        0x7f45_4c46 => {
            let big_endian = little.uint(5, 1) == 2;
            let bits = if little.uint(4, 1) == 2 { 64 } else { 32 };
            let read = if big_endian { big } else { little };
            ("ELF", read.uint(18, 2), bits, big_endian)
        }
        0xfeed_face => ("Mach-O", big.uint(4, 4), 32, true),
        0xfeed_facf => ("Mach-O", big.uint(4, 4), 64, true),
        0xcefa_edfe => ("Mach-O", little.uint(4, 4), 32, false),
        0xcffa_edfe => ("Mach-O", little.uint(4, 4), 64, false),
        // An anonymous object, as MSVC's `/GL` and `/bigobj` write: its machine comes later.
        0x0000_ffff => ("COFF", little.uint(6, 2), 0, false),
        _ => ("COFF", little.uint(0, 2), 0, false),
    };
    let machine = machine as u32;
    // COFF has no magic number: only a machine it names tells an object of it.
    if format == "COFF" && machine != COFF_ARM && name_of("COFF", machine).is_none() {
        return None;
    }
    Some(Kind {
        format,
        machine,
        bits,
        big_endian,
    })
}

/// Whether `object` is LLVM bitcode, bare or in its wrapper: an LTO object of Clang's, which
/// holds no machine code.
pub fn is_bitcode(object: &[u8]) -> bool {
    object.starts_with(b"BC\xc0\xde") || object.starts_with(b"\xde\xc0\x17\x0b")
}

/// What the stop line calls an object of none of the formats read here.
pub fn other_named(object: &[u8]) -> &'static str {
    if object.starts_with(b"\0asm") {
        "WebAssembly"
    } else {
        "unrecognised"
    }
}

/// How `made` and `needed` are named in the line the build stops with: "ELF ARM64",
/// "COFF x86-64", their word size and byte order too where only those differ.
pub fn described(made: &Made, needed: &Kind) -> (String, String) {
    match made {
        Made::Kind(made) => {
            let detailed = made.format == needed.format && made.machine == needed.machine;
            (named(made, detailed), named(needed, detailed))
        }
        Made::Other(made) => (made.to_string(), named(needed, false)),
    }
}

/// The name of the machine numbered `machine` in `format`.
fn name_of(format: &str, machine: u32) -> Option<&'static str> {
    for (_, name, elf, coff, macho) in MACHINES {
        let number = match format {
            "ELF" => elf,
            "COFF" => coff,
            _ => macho,
        };
        if *number == machine && machine != 0 {
            return Some(name);
        }
    }
    None
}

/// `kind` as the stop line names it: format and machine, then its word size and byte order where
/// `detailed`.
fn named(kind: &Kind, detailed: bool) -> String {
    let machine = match name_of(kind.format, kind.machine) {
        Some(name) => name.to_string(),
        None if kind.format == "COFF" && kind.machine == COFF_ARM => "ARM".to_string(),
        None => format!("machine {:#x}", kind.machine),
    };
    if !detailed {
        return format!("{} {machine}", kind.format);
    }
    let order = if kind.big_endian {
        "big-endian"
    } else {
        "little-endian"
    };
    format!("{} {machine} ({}-bit, {order})", kind.format, kind.bits)
}

/// Reads unsigned integers of one byte order.
pub struct Reader<'a> {
    pub bytes: &'a [u8],
    pub big_endian: bool,
}

impl Reader<'_> {
    /// The `length` bytes at `at`, where they are all there.
    pub fn slice(&self, at: u64, length: u64) -> Option<&[u8]> {
        let end = at.checked_add(length)?;
        if end > self.bytes.len() as u64 {
            return None;
        }
        Some(&self.bytes[at as usize..end as usize])
    }

    /// The integer of `width` bytes at `at`, or `u64::MAX` where they are not all there.
    pub fn uint(&self, at: u64, width: u64) -> u64 {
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
}
