//! The build script's reading of an archive, on archives that the system's compilers and
//! archivers make: objects with machine code, LTO objects, ELF of both widths and byte orders,
//! Mach-O in a BSD archive, COFF in `ar`'s archive and `lib.exe`'s, and formats it does not read;
//! objects of a kind other than the one needed; and the archives the build script makes, the
//! same bytes in any build directory.

#[path = "../build_script/archive.rs"]
mod archive;
#[cfg(target_os = "linux")]
#[path = "support/build_script.rs"]
mod build_script;
#[allow(dead_code)]
#[path = "../build_script/object_format.rs"]
mod object_format;

use object_format::Kind;
use std::fs;
use std::path::Path;
use std::process::Command;

const ENTRY_POINTS: [&str; 2] = ["x690_encode_oid", "x690_encode_int"];

const BOTH: &str = "extern \"C\" int x690_encode_oid() { return 1; }\n\
                    extern \"C\" int x690_encode_int() { return 2; }\n";
const OID_ONLY: &str = "extern \"C\" int x690_encode_oid() { return 1; }\n";
const INT_ONLY: &str = "extern \"C\" int x690_encode_int() { return 2; }\n";
const AS_DATA: &str =
    "extern \"C\" int x690_encode_oid = 1;\nextern \"C\" int x690_encode_int = 2;\n";
const CALLED_ONLY: &str =
    "extern \"C\" int x690_encode_oid();\nextern \"C\" int x690_encode_int();\n\
                           int both() { return x690_encode_oid() + x690_encode_int(); }\n";
const WEAK: &str = "extern \"C\" __attribute__((weak)) int x690_encode_oid() { return 1; }\n\
                    extern \"C\" __attribute__((weak)) int x690_encode_int() { return 2; }\n";
const WEAK_CALLED: &str = "extern \"C\" __attribute__((weak)) int x690_encode_oid();\n\
                           extern \"C\" __attribute__((weak)) int x690_encode_int();\n\
                           int both() { return x690_encode_oid() + x690_encode_int(); }\n";
const LONGER: &str = "extern \"C\" int x690_encode_oid_2() { return 1; }\n\
                      extern \"C\" int x690_encode_int_2() { return 2; }\n";
/// C, compiled with `-x c`: unmangled, local functions differ from the entry points only in
/// their binding.
const STATIC: &str = "static int x690_encode_oid(void) { return 1; }\n\
                      static int x690_encode_int(void) { return 2; }\n\
                      int both(void) { return x690_encode_oid() + x690_encode_int(); }\n";

/// Runs `program` with `args` in `dir`; fails the test, with its errors, unless it succeeds.
fn run(program: &str, args: &[&str], dir: &Path) {
    let output = Command::new(program)
        .args(args)
        .current_dir(dir)
        .output()
        .unwrap_or_else(|error| panic!("cannot run {program}: {error}"));
    let errors = String::from_utf8_lossy(&output.stderr);
    assert!(output.status.success(), "{program} {args:?}:\n{errors}");
}

/// What an archive shows, the compiler and its flags, the sources of its objects, the archiver
/// and its flags, and what the build script must find in it: whether the entry points are
/// defined as machine code, `None` where it cannot tell.
type Case = (
    &'static str,
    &'static str,
    &'static [&'static str],
    &'static str,
    Option<bool>,
);

const DARWIN: &str = "llvm-ar --format=darwin crs";

#[rustfmt::skip]
const CASES: [Case; 37] = [
    ("g++", "g++", &[BOTH], "ar crs", Some(true)),
    ("clang++", "clang++", &[BOTH], "ar crs", Some(true)),
    ("two objects", "g++", &[OID_ONLY, INT_ONLY], "ar crs", Some(true)),
    ("an archive without index", "g++", &[BOTH], "ar crS", Some(true)),
    ("g++ -flto", "g++ -flto", &[BOTH], "ar crs", Some(false)),
    ("g++ -flto=auto", "g++ -flto=auto", &[BOTH], "ar crs", Some(false)),
    ("fat LTO objects", "g++ -flto -ffat-lto-objects", &[BOTH], "ar crs", Some(true)),
    ("clang++ -flto", "clang++ -flto", &[BOTH], "llvm-ar crs", Some(false)),
    ("clang++ -flto=thin", "clang++ -flto=thin", &[BOTH], "ar crs", Some(false)),
    ("one of the two", "g++", &[OID_ONLY], "ar crs", Some(false)),
    ("data, not functions", "g++", &[AS_DATA], "ar crs", Some(false)),
    ("called, not defined", "g++", &[CALLED_ONLY], "ar crs", Some(false)),
    ("local functions", "gcc -x c -O0", &[STATIC], "ar crs", Some(false)),
    ("weak definitions", "g++", &[WEAK], "ar crs", Some(true)),
    ("longer names, not the entry points", "g++", &[LONGER], "ar crs", Some(false)),
    ("weak references, not definitions", "g++", &[WEAK_CALLED], "ar crs", Some(false)),
    ("Mach-O weak definitions", "clang++ --target=x86_64-apple-macos11", &[WEAK], DARWIN, Some(true)),
    ("COFF weak definitions of MinGW g++", "x86_64-w64-mingw32-g++-posix", &[WEAK], "llvm-ar crs", Some(true)),
    ("COFF weak definitions of Clang for MinGW", "clang++ --target=x86_64-pc-windows-gnu", &[WEAK], "llvm-ar crs", Some(true)),
    ("COFF weak definitions of clang-cl", "clang++ --driver-mode=cl", &[WEAK], "llvm-lib", Some(true)),
    ("no objects", "g++", &[], "ar crs", Some(false)),
    ("ELF32", "clang++ --target=i686-linux-gnu", &[BOTH], "llvm-ar crs", Some(true)),
    ("ELF64, big-endian", "clang++ --target=powerpc64-linux-gnu", &[BOTH], "llvm-ar crs", Some(true)),
    ("Mach-O", "clang++ --target=x86_64-apple-macos11", &[OID_ONLY, INT_ONLY], DARWIN, Some(true)),
    ("Mach-O bitcode", "clang++ --target=arm64-apple-macos11 -flto", &[BOTH], DARWIN, Some(false)),
    ("Mach-O local functions", "clang -x c --target=x86_64-apple-macos11 -O0", &[STATIC], DARWIN, Some(false)),
    ("Mach-O, called, not defined", "clang++ --target=x86_64-apple-macos11", &[CALLED_ONLY], DARWIN, Some(false)),
    ("COFF of MinGW", "clang++ --target=x86_64-pc-windows-gnu", &[OID_ONLY, INT_ONLY], "llvm-ar crs", Some(true)),
    ("COFF of clang-cl", "clang++ --driver-mode=cl /O1", &[BOTH], "llvm-lib /NOLOGO", Some(true)),
    ("COFF, x86, whose C names start with _", "clang++ --target=i686-pc-windows-msvc", &[BOTH], "llvm-lib", Some(true)),
    ("COFF, ARM64", "clang++ --target=aarch64-pc-windows-msvc", &[BOTH], "llvm-lib", Some(true)),
    ("COFF data, not functions", "clang++ --target=x86_64-pc-windows-msvc", &[AS_DATA], "llvm-lib", Some(false)),
    ("COFF, called, not defined", "clang++ --driver-mode=cl", &[CALLED_ONLY], "llvm-lib", Some(false)),
    ("COFF local functions", "clang -x c --target=x86_64-pc-windows-msvc -O0", &[STATIC], "llvm-lib", Some(false)),
    ("clang-cl -flto", "clang++ --driver-mode=cl -flto", &[BOTH], "llvm-lib", Some(false)),
    ("WebAssembly, not read here", "clang++ --target=wasm32-unknown-unknown", &[BOTH], "llvm-ar crs", None),
    ("a thin archive", "g++", &[BOTH], "ar crsT", None),
];

/// The archive that `archiver` makes in `dir` of the objects that each compiler, with its
/// flags, makes of its source.
fn made_archive(dir: &Path, objects: &[(&str, &str)], archiver: &str) -> Vec<u8> {
    let archiver: Vec<&str> = archiver.split_whitespace().collect();
    fs::create_dir_all(dir).unwrap();
    let mut archive_args: Vec<String> = archiver[1..].iter().map(|a| a.to_string()).collect();
    // lib.exe names the archive in an option.
    let is_lib = archiver[0] == "llvm-lib";
    archive_args.push(
        if is_lib {
            "/OUT:libcase.a"
        } else {
            "libcase.a"
        }
        .to_owned(),
    );
    for (number, (compiler, source)) in objects.iter().enumerate() {
        let compiler: Vec<&str> = compiler.split_whitespace().collect();
        let (cpp, object) = (
            format!("entry_{number}.cpp"),
            format!("an_object_with_a_long_name_{number}.o"),
        );
        fs::write(dir.join(&cpp), source).unwrap();
        let mut args: Vec<&str> = compiler[1..].to_vec();
        args.extend(["-c", &cpp, "-o", &object]);
        run(compiler[0], &args, dir);
        archive_args.push(object);
    }
    let args: Vec<&str> = archive_args.iter().map(String::as_str).collect();
    run(archiver[0], &args, dir);
    fs::read(dir.join("libcase.a")).unwrap()
}

#[test]
fn an_archive_defines_the_entry_points_only_as_machine_code() {
    let root = std::env::temp_dir().join(format!("x690-archive-{}", std::process::id()));
    for (index, (what, compiler, sources, archiver, verdict)) in CASES.iter().enumerate() {
        let objects: Vec<(&str, &str)> =
            sources.iter().map(|source| (*compiler, *source)).collect();
        let contents = made_archive(&root.join(index.to_string()), &objects, archiver);
        let found = archive::read_objects(&contents, None, &ENTRY_POINTS);
        assert_eq!(found.ok(), Some(*verdict), "{what}");
    }
    fs::remove_dir_all(&root).unwrap();
}

const ELF_X86_64: Kind = Kind {
    format: "ELF",
    machine: 62,
    bits: 64,
    big_endian: false,
};
const COFF_X86_64: Kind = Kind {
    format: "COFF",
    machine: 0x8664,
    bits: 0,
    big_endian: false,
};

/// What a case shows, the compiler and its flags and the source of each object, the archiver,
/// the kind needed, and what the build script must find: the kind its stop names, or whether
/// the entry points are machine code.
type KindCase = (
    &'static str,
    &'static [(&'static str, &'static str)],
    &'static str,
    Kind,
    Result<Option<bool>, &'static str>,
);

const CROSS: &str = "aarch64-linux-gnu-g++";

#[rustfmt::skip]
const KIND_CASES: [KindCase; 9] = [
    ("the kind needed", &[("g++", BOTH)], "ar crs", ELF_X86_64, Ok(Some(true))),
    ("a cross g++'s objects", &[(CROSS, BOTH)], "ar crs", ELF_X86_64, Err("ELF ARM64")),
    ("MinGW's objects for Linux", &[("x86_64-w64-mingw32-g++-posix", BOTH)], "ar crs", ELF_X86_64, Err("COFF x86-64")),
    ("a wrong machine before no machine code", &[("aarch64-linux-gnu-g++ -flto", BOTH)], "ar crs", ELF_X86_64, Err("ELF ARM64")),
    ("every object, not only the first", &[("g++", OID_ONLY), (CROSS, INT_ONLY)], "ar crs", ELF_X86_64, Err("ELF ARM64")),
    ("LLVM bitcode, left to the machine code check", &[("clang++ -flto", BOTH)], "llvm-ar crs", ELF_X86_64, Ok(Some(false))),
    ("a big COFF object: its kind read, not its symbols", &[("x86_64-w64-mingw32-g++-posix -Wa,-mbig-obj", BOTH)], "llvm-ar crs", COFF_X86_64, Ok(None)),
    ("WebAssembly for Linux", &[("clang++ --target=wasm32-unknown-unknown", BOTH)], "llvm-ar crs", ELF_X86_64, Err("WebAssembly")),
    ("assembler text for objects", &[("g++ -S", BOTH)], "ar crs", ELF_X86_64, Err("unrecognised")),
];

#[test]
fn objects_of_another_kind_are_named_before_the_entry_points_are_looked_for() {
    let root = std::env::temp_dir().join(format!("x690-archive-kind-{}", std::process::id()));
    for (index, (what, objects, archiver, needed, verdict)) in KIND_CASES.iter().enumerate() {
        let contents = made_archive(&root.join(index.to_string()), objects, archiver);
        let found = archive::read_objects(&contents, Some(needed), &ENTRY_POINTS);
        let named = found.map_err(|made| object_format::described(&made, needed).0);
        assert_eq!(named, verdict.map_err(String::from), "{what}");
    }
    fs::remove_dir_all(&root).unwrap();
}

/// An archive of one member, whose header says it has `size` bytes.
fn archive_of(object: &[u8], size: usize) -> Vec<u8> {
    let header = format!(
        "{:<16}{:<12}{:<6}{:<6}{:<8}{:<10}`\n",
        "a.o/", 0, 0, 0, 644, size
    );
    let mut archive = b"!<arch>\n".to_vec();
    archive.extend_from_slice(header.as_bytes());
    archive.extend_from_slice(object);
    archive
}

#[test]
fn damaged_archives_are_read_without_panicking() {
    let elf = b"\x7fELF\x02\x01";
    let longer = archive_of(elf, 999);
    assert_eq!(
        archive::read_objects(&longer, None, &ENTRY_POINTS).ok(),
        Some(None),
        "a member cut short"
    );
    // Headers cut short, with offsets pointing anywhere.
    let objects: [&[u8]; 5] = [
        b"\x7fELF\x02\x01\x01\0\xff\xff\xff\xff\xff\xff\xff\xff",
        b"\x7fELF\x01\x02",
        b"\xcf\xfa\xed\xfe\x07\0\0\x01\0\0\0\0\x01\0\0\0\xff\xff\xff\xff",
        b"\x64\x86\x01\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff",
        // Four billion symbols from offset 0, and a last record with auxiliary ones past the end.
        b"\x64\x86\x01\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff\0\0\0\0\x20\0\x02\xff",
    ];
    for object in objects {
        let archive = archive_of(object, object.len());
        let found = archive::read_objects(&archive, None, &ENTRY_POINTS);
        assert_eq!(found.ok(), Some(Some(false)), "{object:?}");
    }
}

/// Whether `needle` is somewhere in `bytes`.
#[cfg(target_os = "linux")]
fn holds(bytes: &[u8], needle: &str) -> bool {
    bytes
        .windows(needle.len())
        .any(|window| window == needle.as_bytes())
}

/// The library the build script makes, with g++ and `ar` and with clang-cl and `llvm-lib`, is the
/// same bytes from two build directories of different names and depths, and neither it nor any
/// of its objects holds the build directory's path (an object's file name, a member's name, a
/// name derived from the unit's path) or the crate root's.
#[cfg(target_os = "linux")]
#[test]
fn archives_are_the_same_bytes_in_any_build_directory() {
    let (root, script) = build_script::build_in_scratch("reproducible");
    // MinGW's C++ headers stand in for Visual Studio's, given as a user gives their own.
    let mingw = Command::new("x86_64-w64-mingw32-g++-posix")
        .arg("-dumpversion")
        .output();
    let version = String::from_utf8(mingw.unwrap().stdout).unwrap();
    let headers = format!(
        "/usr/lib/gcc/x86_64-w64-mingw32/{}/include/c++",
        version.trim()
    );
    let imsvc = format!(
        "-imsvc {headers} -imsvc {headers}/x86_64-w64-mingw32 -imsvc /usr/share/mingw-w64/include"
    );
    let clang_cl = if Command::new("clang-cl").arg("--version").output().is_ok() {
        "clang-cl"
    } else {
        "clang-cl-14"
    };
    // (what, target, library, variables)
    type Case<'a> = (&'a str, &'a str, &'a str, Vec<(&'a str, &'a str)>);
    let cases: [Case; 2] = [
        (
            "g++ and ar",
            "x86_64-unknown-linux-gnu",
            "libx690_core.a",
            vec![("CXX", "g++")],
        ),
        (
            "clang-cl and llvm-lib",
            "x86_64-pc-windows-msvc",
            "x690_core.lib",
            vec![("CXX", clang_cl), ("AR", "llvm-lib"), ("CXXFLAGS", &imsvc)],
        ),
    ];
    for (what, target, library, vars) in &cases {
        let mut vars = vars.clone();
        vars.push(("NUM_JOBS", "2"));
        let mut archives = Vec::new();
        for build_dir in ["one", "another/deeper/build"] {
            let out_dir = root
                .join(what.replace(' ', "-"))
                .join(build_dir)
                .join("out");
            fs::create_dir_all(&out_dir).unwrap();
            let output = build_script::run(&script, target, &out_dir, &vars);
            let errors = String::from_utf8_lossy(&output.stderr);
            assert!(output.status.success(), "{what} in {build_dir}: {errors}");
            let archive = fs::read(out_dir.join(library)).unwrap();
            let out_dir = out_dir.to_str().unwrap();
            assert!(
                !holds(&archive, out_dir),
                "{what}: the archive names {out_dir}"
            );
            let crate_root = build_script::CRATE;
            assert!(
                !holds(&archive, crate_root),
                "{what}: the archive names {crate_root}"
            );
            archives.push(archive);
        }
        assert!(
            archives[0] == archives[1],
            "{what}: two build directories, two archives"
        );
    }
    fs::remove_dir_all(&root).unwrap();
}

/// Damaged objects of `size` bytes that name one symbol table many times: an ELF object whose
/// section headers are all the first (`e_shentsize` 0), as many as its size says (`e_shnum` 0),
/// each a symbol table of the whole object; a Mach-O object of 16-byte `LC_SYMTAB` commands,
/// each a symbol table of the whole object.
fn one_table_many_times(format: &str, size: usize) -> Vec<u8> {
    let mut object = vec![0u8; size];
    if format == "ELF" {
        object[..7].copy_from_slice(b"\x7fELF\x02\x01\x01");
        object[18] = 62;
        object[0x28] = 64;
        object[64 + 4] = 2;
        object[64 + 32..64 + 40].copy_from_slice(&(size as u64).to_le_bytes());
    } else {
        object[..8].copy_from_slice(b"\xcf\xfa\xed\xfe\x07\0\0\x01");
        object[16..20].copy_from_slice(&u32::MAX.to_le_bytes());
        for command in (32..size - 16).step_by(16) {
            object[command] = 2;
            object[command + 4] = 16;
            object[command + 12..command + 16].copy_from_slice(&u32::MAX.to_le_bytes());
        }
    }
    object
}

/// Read once for each time it is named, the table would take minutes: the bound is for a build
/// that hangs, far above the microseconds one reading takes.
#[test]
fn a_symbol_table_named_many_times_is_read_once() {
    for (format, size) in [("ELF", 65536), ("Mach-O", 262144)] {
        let object = one_table_many_times(format, size);
        let archive = archive_of(&object, object.len());
        let start = std::time::Instant::now();
        let found = archive::read_objects(&archive, None, &ENTRY_POINTS);
        assert_eq!(found.ok(), Some(Some(false)), "{format}");
        assert!(
            start.elapsed().as_secs() < 1,
            "{format}: {:?}",
            start.elapsed()
        );
    }
}

/// `ar` pads a member of odd size to an even offset: the members after it are read where they
/// are.
#[test]
fn a_member_of_odd_size_is_followed_by_padding() {
    let dir = std::env::temp_dir().join(format!("x690-archive-odd-{}", std::process::id()));
    made_archive(&dir, &[("g++", BOTH)], "ar crs");
    fs::write(dir.join("odd.txt"), "x").unwrap();
    run(
        "ar",
        &["crs", "odd.a", "odd.txt", "an_object_with_a_long_name_0.o"],
        &dir,
    );
    let contents = fs::read(dir.join("odd.a")).unwrap();
    let found = archive::read_objects(&contents, None, &ENTRY_POINTS);
    assert_eq!(found.ok(), Some(Some(true)), "an odd member first");
    fs::remove_dir_all(&dir).unwrap();
}
