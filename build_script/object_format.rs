//! The object format and machine of an object file, and the ones rustc needs for its target, so
//! that objects made for another machine stop the build here rather than fail rustc's link.
//!
//! rustc loads a proc macro into itself, so the objects must be for the machine rustc runs on,
//! even when the crates that use the macros are cross-compiled.

/// What an object file is for: its format, its machine by the number that format gives it, and
/// for ELF its word size and byte order, which a target fixes too (x32 objects are ELF x86-64
/// of 32 bits).
#[derive(PartialEq)]
pub struct Kind {
    pub format: &'static str,
    pub machine: u32,
    /// ELF's word size and byte order; 0 and `false` in the other formats.
    pub bits: u32,
    pub big_endian: bool,
}

/// An architecture rustc names (`target_arch`), the name the stop line gives it, and its machine
/// number in ELF, COFF and Mach-O (0 for none).
type Machine = (&'static str, &'static str, u32, u32, u32);

#[rustfmt::skip]
const MACHINES: &[Machine] = &[
    ("x86_64", "x86-64", 62, 0x8664, 0x0100_0007),
    ("x86", "x86", 3, 0x014c, 7),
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
    let kind = if target.os == "windows" || target.os == "uefi" {
        Kind {
            format: "COFF",
            machine: *coff,
            bits: 0,
            big_endian: false,
        }
    } else if target.vendor == "apple" {
        Kind {
            format: "Mach-O",
            machine: *macho,
            bits: 0,
            big_endian: false,
        }
    } else if target.os == "aix" {
        return None;
    } else {
        Kind {
            format: "ELF",
            machine: *elf,
            bits: target.pointer_width.parse().ok()?,
            big_endian: target.endian == "big",
        }
    };
    if kind.machine == 0 {
        return None;
    }
    Some(kind)
}

/// The kind of the object that starts with `object`; `None` for what is none of these formats,
/// such as LLVM bitcode.
pub fn of_object(object: &[u8]) -> Option<Kind> {
    let head = object.get(..20)?;
    let u16_le = |at: usize| u32::from(head[at]) | u32::from(head[at + 1]) << 8;
    let u32_le = |at: usize| u16_le(at) | u16_le(at + 2) << 16;
    if head.starts_with(b"\x7fELF") {
        let big_endian = head[5] == 2;
        let machine = if big_endian {
            u32::from(head[18]) << 8 | u32::from(head[19])
        } else {
            u16_le(18)
        };
        let bits = if head[4] == 2 { 64 } else { 32 };
        return Some(Kind {
            format: "ELF",
            machine,
            bits,
            big_endian,
        });
    }
    let (format, machine) = match u32_le(0) {
        0xfeed_face | 0xfeed_facf => ("Mach-O", u32_le(4)),
        0xcefa_edfe | 0xcffa_edfe => ("Mach-O", u32_le(4).swap_bytes()),
        // An anonymous object, as MSVC's `/GL` and `/bigobj` write: its machine comes later.
        0xffff_0000 => ("COFF", u16_le(6)),
        _ => ("COFF", u16_le(0)),
    };
    // COFF has no magic number: only a machine it names tells an object of it (0x01c0: MSVC's
    // ARM, beside the Thumb-2 one of the table).
    if format == "COFF" && machine != 0x01c0 && name_of("COFF", machine).is_none() {
        return None;
    }
    Some(Kind {
        format,
        machine,
        bits: 0,
        big_endian: false,
    })
}

/// How `made` and `needed` are named in the line the build stops with: "ELF ARM64",
/// "COFF x86-64", their word size and byte order too where only those differ.
pub fn described(made: &Kind, needed: &Kind) -> (String, String) {
    let detailed = made.format == needed.format && made.machine == needed.machine;
    (named(made, detailed), named(needed, detailed))
}

/// The name of the machine numbered `machine` in `format`.
fn name_of(format: &str, machine: u32) -> Option<&'static str> {
    for (_, name, elf, coff, macho) in MACHINES {
        let number = match format {
            "ELF" => elf,
            "COFF" => coff,
            _ => macho,
        };
        if *number == machine {
            return Some(name);
        }
    }
    None
}

fn named(kind: &Kind, detailed: bool) -> String {
    let machine = match name_of(kind.format, kind.machine) {
        Some(name) => name.to_string(),
        None if kind.format == "COFF" && kind.machine == 0x01c0 => "ARM".to_string(),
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
