//! The object format and machine of an object file, and the ones rustc needs for its target, so
//! that objects made for another machine stop the build here rather than fail rustc's link.
//!
//! rustc loads a proc macro into itself, so the objects must be for the machine rustc runs on,
//! even when the crates that use the macros are cross-compiled.

use std::fmt;

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Format {
    Elf,
    Coff,
    MachO,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Machine {
    X86_64,
    X86,
    Arm64,
    Arm,
    RiscV,
    PowerPc,
    PowerPc64,
    S390x,
    Mips,
    LoongArch,
    Sparc,
    Sparc64,
    /// A machine not named here, by the number its format gives it.
    Other(u32),
}

/// What an object file is for. ELF also records its word size and byte order, which a target
/// fixes as well: x86-64's x32 objects are ELF x86-64 of 32 bits.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Kind {
    pub format: Format,
    pub machine: Machine,
    /// ELF's word size (64 bits) and byte order; `None` in the other formats.
    pub wide: Option<bool>,
    pub big_endian: Option<bool>,
}

/// The target rustc builds the proc macro for, from cargo's `CARGO_CFG_TARGET_*`.
pub struct Target<'a> {
    pub arch: &'a str,
    pub os: &'a str,
    pub vendor: &'a str,
    pub pointer_width: &'a str,
    pub endian: &'a str,
}

/// The kind of object that rustc can link for `target`; `None` where that is not told here
/// (AIX's XCOFF, WebAssembly, an architecture not named here).
pub fn needed(target: &Target) -> Option<Kind> {
    let machine = match target.arch {
        "x86_64" => Machine::X86_64,
        "x86" => Machine::X86,
        "aarch64" => Machine::Arm64,
        "arm" => Machine::Arm,
        "riscv32" | "riscv64" => Machine::RiscV,
        "powerpc" => Machine::PowerPc,
        "powerpc64" => Machine::PowerPc64,
        "s390x" => Machine::S390x,
        "mips" | "mips64" | "mips32r6" | "mips64r6" => Machine::Mips,
        "loongarch64" => Machine::LoongArch,
        "sparc" => Machine::Sparc,
        "sparc64" => Machine::Sparc64,
        _ => return None,
    };
    let format = if target.os == "windows" || target.os == "uefi" {
        Format::Coff
    } else if target.vendor == "apple" {
        Format::MachO
    } else if target.os == "aix" {
        return None;
    } else {
        Format::Elf
    };
    let elf = format == Format::Elf;
    Some(Kind {
        format,
        machine,
        wide: if elf {
            Some(target.pointer_width == "64")
        } else {
            None
        },
        big_endian: if elf {
            Some(target.endian == "big")
        } else {
            None
        },
    })
}

/// The kind of the object that starts with `head` (its first 64 bytes are enough); `None` for
/// what is none of these formats, such as LLVM bitcode.
pub fn of_object(head: &[u8]) -> Option<Kind> {
    let u16_at = |at: usize, big_endian: bool| -> Option<u32> {
        let bytes = [*head.get(at)?, *head.get(at + 1)?];
        let value = if big_endian {
            u16::from_be_bytes(bytes)
        } else {
            u16::from_le_bytes(bytes)
        };
        Some(u32::from(value))
    };
    let u32_at = |at: usize, big_endian: bool| -> Option<u32> {
        let bytes = [
            *head.get(at)?,
            *head.get(at + 1)?,
            *head.get(at + 2)?,
            *head.get(at + 3)?,
        ];
        Some(if big_endian {
            u32::from_be_bytes(bytes)
        } else {
            u32::from_le_bytes(bytes)
        })
    };
    if head.starts_with(b"\x7fELF") {
        let big_endian = *head.get(5)? == 2;
        return Some(Kind {
            format: Format::Elf,
            machine: elf_machine(u16_at(18, big_endian)?),
            wide: Some(*head.get(4)? == 2),
            big_endian: Some(big_endian),
        });
    }
    let (format, machine) = match u32_at(0, true)? {
        0xfeed_face | 0xfeed_facf => (Format::MachO, macho_machine(u32_at(4, true)?)),
        0xcefa_edfe | 0xcffa_edfe => (Format::MachO, macho_machine(u32_at(4, false)?)),
        // An anonymous object: MSVC's `/GL` and `/bigobj` objects put the machine further on.
        0x0000_ffff => (Format::Coff, coff_machine(u16_at(6, false)?)?),
        _ => (Format::Coff, coff_machine(u16_at(0, false)?)?),
    };
    Some(Kind {
        format,
        machine,
        wide: None,
        big_endian: None,
    })
}

fn elf_machine(number: u32) -> Machine {
    match number {
        62 => Machine::X86_64,
        3 => Machine::X86,
        183 => Machine::Arm64,
        40 => Machine::Arm,
        243 => Machine::RiscV,
        20 => Machine::PowerPc,
        21 => Machine::PowerPc64,
        22 => Machine::S390x,
        8 => Machine::Mips,
        258 => Machine::LoongArch,
        2 => Machine::Sparc,
        43 => Machine::Sparc64,
        other => Machine::Other(other),
    }
}

fn macho_machine(number: u32) -> Machine {
    match number {
        0x0100_0007 => Machine::X86_64,
        7 => Machine::X86,
        0x0100_000c => Machine::Arm64,
        12 => Machine::Arm,
        18 => Machine::PowerPc,
        0x0100_0012 => Machine::PowerPc64,
        other => Machine::Other(other),
    }
}

/// COFF has no magic number: only a known machine tells an object of it.
fn coff_machine(number: u32) -> Option<Machine> {
    match number {
        0x8664 => Some(Machine::X86_64),
        0x014c => Some(Machine::X86),
        0xaa64 => Some(Machine::Arm64),
        0x01c0 | 0x01c4 => Some(Machine::Arm),
        _ => None,
    }
}

impl fmt::Display for Format {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(match self {
            Format::Elf => "ELF",
            Format::Coff => "COFF",
            Format::MachO => "Mach-O",
        })
    }
}

impl fmt::Display for Machine {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let name = match self {
            Machine::X86_64 => "x86-64",
            Machine::X86 => "x86",
            Machine::Arm64 => "ARM64",
            Machine::Arm => "ARM",
            Machine::RiscV => "RISC-V",
            Machine::PowerPc => "PowerPC",
            Machine::PowerPc64 => "PowerPC64",
            Machine::S390x => "s390x",
            Machine::Mips => "MIPS",
            Machine::LoongArch => "LoongArch",
            Machine::Sparc => "SPARC",
            Machine::Sparc64 => "SPARC64",
            Machine::Other(number) => return write!(f, "machine {number:#x}"),
        };
        f.write_str(name)
    }
}

/// The line to stop with where `command` (from the variable `var`) made objects of the kind
/// `made` for `target`, which needs `needed`; `flag_vars` are the forms of `CXXFLAGS` that were
/// set.
pub fn wrong_objects(
    command: &str,
    var: &str,
    made: &Kind,
    needed: &Kind,
    target: &str,
    flag_vars: &[String],
) -> String {
    // The word size and byte order are named only where they are the difference.
    let detailed = made.format == needed.format && made.machine == needed.machine;
    let mut line = format!(
        "x690-literals: `{command}` ({var}) made {} objects, but the macros run inside rustc on \
         {target}, which needs {} objects; set {var} to a C++ compiler for {target}",
        described(made, detailed),
        described(needed, detailed),
    );
    if var == "CXX" {
        line.push_str(", or set HOST_CXX to one if CXX is meant for another target");
    }
    if let Some((last, first)) = flag_vars.split_last() {
        line.push_str(", and check ");
        if !first.is_empty() {
            line.push_str(&first.join(", "));
            line.push_str(" and ");
        }
        line.push_str(last);
    }
    line
}

fn described(kind: &Kind, detailed: bool) -> String {
    let mut text = format!("{} {}", kind.format, kind.machine);
    if let (true, Some(wide), Some(big_endian)) = (detailed, kind.wide, kind.big_endian) {
        let bits = if wide { "64-bit" } else { "32-bit" };
        let order = if big_endian {
            "big-endian"
        } else {
            "little-endian"
        };
        text.push_str(&format!(" ({bits}, {order})"));
    }
    text
}
