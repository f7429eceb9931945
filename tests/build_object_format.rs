//! The object check, on objects that the system's compilers make for many targets: each is told
//! to fit the target it was made for and no other, bytes of no format read here are told as none,
//! and the line it stops with names both kinds.

#[allow(dead_code)]
#[path = "../build_script/messages.rs"]
mod messages;
#[path = "../build_script/object_format.rs"]
mod object_format;

use object_format::{Kind, Made, Target};
use std::fs;
use std::process::Command;

const SOURCE: &str = "extern \"C\" int x690_encode_oid() { return 1; }\n";

/// What a case shows, the compiler and its flags, the target's `target_arch`, `target_os`,
/// `target_vendor`, `target_pointer_width` and `target_endian`, and whether the object fits it
/// (`None`: of no kind told here, left to the machine code check).
type Case = (&'static str, &'static str, [&'static str; 5], Option<bool>);

const LINUX: [&str; 5] = ["x86_64", "linux", "unknown", "64", "little"];
const WINDOWS: [&str; 5] = ["x86_64", "windows", "pc", "64", "little"];
const WINDOWS_ARM64: [&str; 5] = ["aarch64", "windows", "pc", "64", "little"];

#[rustfmt::skip]
const CASES: [Case; 20] = [
    ("g++", "g++", LINUX, Some(true)),
    ("ELF x86", "clang++ --target=i686-linux-gnu", ["x86", "linux", "unknown", "32", "little"], Some(true)),
    ("ELF ARM64", "clang++ --target=aarch64-linux-gnu", ["aarch64", "linux", "unknown", "64", "little"], Some(true)),
    ("ELF, big-endian", "clang++ --target=powerpc64-linux-gnu", ["powerpc64", "linux", "unknown", "64", "big"], Some(true)),
    ("ELF x32", "clang++ --target=x86_64-linux-gnux32", ["x86_64", "linux", "unknown", "32", "little"], Some(true)),
    ("ELF RISC-V", "clang++ --target=riscv64-linux-gnu", ["riscv64", "linux", "unknown", "64", "little"], Some(true)),
    ("Mach-O x86-64", "clang++ --target=x86_64-apple-macos11", ["x86_64", "macos", "apple", "64", "little"], Some(true)),
    ("Mach-O ARM64", "clang++ --target=arm64-apple-macos11", ["aarch64", "macos", "apple", "64", "little"], Some(true)),
    ("MinGW's COFF", "x86_64-w64-mingw32-g++-posix", WINDOWS, Some(true)),
    ("clang-cl's COFF", "clang++ --driver-mode=cl", WINDOWS, Some(true)),
    ("COFF x86", "clang++ --driver-mode=cl --target=i686-pc-windows-msvc", ["x86", "windows", "pc", "32", "little"], Some(true)),
    ("COFF ARM64", "clang++ --target=aarch64-pc-windows-msvc", WINDOWS_ARM64, Some(true)),
    ("a big COFF object", "x86_64-w64-mingw32-g++-posix -Wa,-mbig-obj", WINDOWS, Some(true)),
    ("x86 tools for x64", "clang++ --driver-mode=cl --target=i686-pc-windows-msvc", WINDOWS, Some(false)),
    ("an x64 clang-cl for ARM64", "clang++ --driver-mode=cl", WINDOWS_ARM64, Some(false)),
    ("a cross g++ for the host", "clang++ --target=aarch64-linux-gnu", LINUX, Some(false)),
    ("MinGW's g++ for Linux", "x86_64-w64-mingw32-g++-posix", LINUX, Some(false)),
    ("x32 for x86-64", "clang++ --target=x86_64-linux-gnux32", LINUX, Some(false)),
    ("little-endian for big", "clang++ --target=powerpc64le-linux-gnu", ["powerpc64", "linux", "unknown", "64", "big"], Some(false)),
    ("LLVM bitcode", "clang++ -flto", LINUX, None),
];

/// The target of these `target_arch`, `target_os`, `target_vendor`, `target_pointer_width` and
/// `target_endian` values.
fn target(cfg: &[&'static str; 5]) -> Target<'static> {
    Target {
        arch: cfg[0],
        os: cfg[1],
        vendor: cfg[2],
        pointer_width: cfg[3],
        endian: cfg[4],
    }
}

#[test]
fn an_object_fits_only_the_target_it_was_made_for() {
    let root = std::env::temp_dir().join(format!("x690-object-format-{}", std::process::id()));
    fs::create_dir_all(&root).unwrap();
    fs::write(root.join("entry.cpp"), SOURCE).unwrap();
    for (index, (what, compiler, cfg, fits)) in CASES.iter().enumerate() {
        let words: Vec<&str> = compiler.split_whitespace().collect();
        let object = format!("entry_{index}.o");
        let output = Command::new(words[0])
            .args(&words[1..])
            .args(["-c", "entry.cpp", "-o", &object])
            .current_dir(&root)
            .output()
            .unwrap_or_else(|error| panic!("cannot run {}: {error}", words[0]));
        let errors = String::from_utf8_lossy(&output.stderr);
        assert!(output.status.success(), "{what}: {compiler}:\n{errors}");
        let head = fs::read(root.join(&object)).unwrap();
        let made = object_format::of_object(&head[..64]);
        let needed = object_format::needed(&target(cfg)).expect(what);
        let fit = made.as_ref().map(|made| *made == needed);
        let named = made.map(|made| object_format::described(&Made::Kind(made), &needed).0);
        assert_eq!(fit, *fits, "{what}: {named:?}");
    }
    fs::remove_dir_all(&root).unwrap();
}

#[test]
fn targets_whose_objects_are_not_told_are_not_checked() {
    #[rustfmt::skip]
    let cases: [[&'static str; 5]; 3] = [
        ["powerpc64", "aix", "ibm", "64", "big"],
        ["wasm32", "unknown", "unknown", "32", "little"],
        ["arm64ec", "windows", "pc", "64", "little"],
    ];
    for cfg in &cases {
        assert!(object_format::needed(&target(cfg)).is_none(), "{cfg:?}");
    }
}

fn kind(format: &'static str, machine: u32, bits: u32, big_endian: bool) -> Kind {
    Kind {
        format,
        machine,
        bits,
        big_endian,
    }
}

/// The command, its variable, the kinds made and needed, the target, the flag variables set, and
/// the line.
type Stop<'a> = (&'a str, &'a str, Made, Kind, &'a str, &'a [String], &'a str);

#[test]
fn the_stop_names_what_was_made_what_is_needed_and_what_to_set() {
    let elf_x86_64 = || kind("ELF", 62, 64, false);
    let linux = "x86_64-unknown-linux-gnu";
    let msvc = "x86_64-pc-windows-msvc";
    let cxxflags = ["CXXFLAGS".to_owned()];
    let two_flag_vars = ["CXXFLAGS".to_owned(), "HOST_CXXFLAGS".to_owned()];
    #[rustfmt::skip]
    let cases: [Stop; 7] = [
        ("aarch64-linux-gnu-g++", "CXX", Made::Kind(kind("ELF", 183, 64, false)), elf_x86_64(), linux, &[],
         "x690-literals: `aarch64-linux-gnu-g++` (CXX) made ELF ARM64 objects, but the macros run inside rustc on x86_64-unknown-linux-gnu, which needs ELF x86-64 objects; set CXX to a C++ compiler for x86_64-unknown-linux-gnu, or set HOST_CXX to one if CXX is meant for another target"),
        ("C:\\VS\\HostX86\\x86\\cl.exe", "HOST_CXX", Made::Kind(kind("COFF", 0x14c, 0, false)), kind("COFF", 0x8664, 0, false), msvc, &[],
         "x690-literals: `C:\\VS\\HostX86\\x86\\cl.exe` (HOST_CXX) made COFF x86 objects, but the macros run inside rustc on x86_64-pc-windows-msvc, which needs COFF x86-64 objects; set HOST_CXX to a C++ compiler for x86_64-pc-windows-msvc"),
        ("g++", "CXX", Made::Kind(kind("ELF", 62, 32, false)), elf_x86_64(), linux, &cxxflags,
         "x690-literals: `g++` (CXX) made ELF x86-64 (32-bit, little-endian) objects, but the macros run inside rustc on x86_64-unknown-linux-gnu, which needs ELF x86-64 (64-bit, little-endian) objects; set CXX to a C++ compiler for x86_64-unknown-linux-gnu, or set HOST_CXX to one if CXX is meant for another target, and check CXXFLAGS"),
        ("x86_64-w64-mingw32-g++", "CXX_x86_64-unknown-linux-gnu", Made::Kind(kind("COFF", 0x8664, 0, false)), elf_x86_64(), linux, &two_flag_vars,
         "x690-literals: `x86_64-w64-mingw32-g++` (CXX_x86_64-unknown-linux-gnu) made COFF x86-64 objects, but the macros run inside rustc on x86_64-unknown-linux-gnu, which needs ELF x86-64 objects; set CXX_x86_64-unknown-linux-gnu to a C++ compiler for x86_64-unknown-linux-gnu, and check CXXFLAGS and HOST_CXXFLAGS"),
        ("clang++", "HOST_CXX", Made::Kind(kind("Mach-O", 0x0100_000c, 0, false)), kind("Mach-O", 0x0100_0007, 0, false), "x86_64-apple-darwin", &[],
         "x690-literals: `clang++` (HOST_CXX) made Mach-O ARM64 objects, but the macros run inside rustc on x86_64-apple-darwin, which needs Mach-O x86-64 objects; set HOST_CXX to a C++ compiler for x86_64-apple-darwin"),
        ("cc", "HOST_CXX", Made::Kind(kind("ELF", 0x9026, 64, false)), elf_x86_64(), linux, &[],
         "x690-literals: `cc` (HOST_CXX) made ELF machine 0x9026 objects, but the macros run inside rustc on x86_64-unknown-linux-gnu, which needs ELF x86-64 objects; set HOST_CXX to a C++ compiler for x86_64-unknown-linux-gnu"),
        ("clang++ --target=wasm32-wasi", "CXX", Made::Other("WebAssembly"), elf_x86_64(), linux, &[],
         "x690-literals: `clang++ --target=wasm32-wasi` (CXX) made WebAssembly objects, but the macros run inside rustc on x86_64-unknown-linux-gnu, which needs ELF x86-64 objects; set CXX to a C++ compiler for x86_64-unknown-linux-gnu, or set HOST_CXX to one if CXX is meant for another target"),
    ];
    for (command, var, made, needed, target, flag_vars, line) in &cases {
        let (made, needed) = object_format::described(made, needed);
        let got = messages::wrong_objects(command, var, &made, &needed, target, flag_vars);
        assert_eq!(got, *line, "{command} ({var})");
    }
}

#[test]
fn bytes_of_no_format_read_here_are_of_no_kind() {
    // What they are, their first bytes, whether they are LLVM bitcode, and what a stop calls
    // them.
    #[rustfmt::skip]
    let cases: [(&str, &[u8], bool, &str); 5] = [
        ("zeros", &[0; 20], false, "unrecognised"),
        ("WebAssembly", b"\0asm\x01\0\0\0", false, "WebAssembly"),
        ("XCOFF", b"\x01\xf7\0\x01\0\0\0\0", false, "unrecognised"),
        ("LLVM bitcode in its wrapper", b"\xde\xc0\x17\x0b\0\0\0\0", true, "unrecognised"),
        ("assembler text", b"\t.file\t\"x690_core_0.cpp\"\n", false, "unrecognised"),
    ];
    for (what, bytes, is_bitcode, named) in cases {
        assert!(object_format::of_object(bytes).is_none(), "{what}");
        assert_eq!(object_format::is_bitcode(bytes), is_bitcode, "{what}");
        assert_eq!(object_format::other_named(bytes), named, "{what}");
    }
}
