//! The build script's reading of an archive, on archives that the system's compilers and
//! archivers make: objects with machine code, LTO objects, ELF of both widths and byte orders,
//! Mach-O in a BSD archive, COFF in `ar`'s archive and `lib.exe`'s, and formats it does not read.

#[path = "../build_script/archive.rs"]
mod archive;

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
const STATIC: &str = "static int x690_encode_oid() { return 1; }\n\
                      static int x690_encode_int() { return 2; }\n\
                      int both() { return x690_encode_oid() + x690_encode_int(); }\n";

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
/// and its flags, and what the build script must find in it.
type Case = (
    &'static str,
    &'static str,
    &'static [&'static str],
    &'static str,
    Option<bool>,
);

const DARWIN: &str = "llvm-ar --format=darwin crs";

#[rustfmt::skip]
const CASES: [Case; 27] = [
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
    ("local functions", "g++ -O0", &[STATIC], "ar crs", Some(false)),
    ("no objects", "g++", &[], "ar crs", Some(false)),
    ("ELF32", "clang++ --target=i686-linux-gnu", &[BOTH], "llvm-ar crs", Some(true)),
    ("ELF64, big-endian", "clang++ --target=powerpc64-linux-gnu", &[BOTH], "llvm-ar crs", Some(true)),
    ("Mach-O", "clang++ --target=x86_64-apple-macos11", &[OID_ONLY, INT_ONLY], DARWIN, Some(true)),
    ("Mach-O bitcode", "clang++ --target=arm64-apple-macos11 -flto", &[BOTH], DARWIN, Some(false)),
    ("COFF of MinGW", "clang++ --target=x86_64-pc-windows-gnu", &[OID_ONLY, INT_ONLY], "llvm-ar crs", Some(true)),
    ("COFF of clang-cl", "clang++ --driver-mode=cl /O1", &[BOTH], "llvm-lib /NOLOGO", Some(true)),
    ("COFF, x86, whose C names start with _", "clang++ --target=i686-pc-windows-msvc", &[BOTH], "llvm-lib", Some(true)),
    ("COFF, ARM64", "clang++ --target=aarch64-pc-windows-msvc", &[BOTH], "llvm-lib", Some(true)),
    ("COFF data, not functions", "clang++ --target=x86_64-pc-windows-msvc", &[AS_DATA], "llvm-lib", Some(false)),
    ("COFF, called, not defined", "clang++ --driver-mode=cl", &[CALLED_ONLY], "llvm-lib", Some(false)),
    ("clang-cl -flto", "clang++ --driver-mode=cl -flto", &[BOTH], "llvm-lib", Some(false)),
    ("WebAssembly, not read here", "clang++ --target=wasm32-unknown-unknown", &[BOTH], "llvm-ar crs", None),
    ("a thin archive", "g++", &[BOTH], "ar crsT", None),
];

#[test]
fn an_archive_defines_the_entry_points_only_as_machine_code() {
    let root = std::env::temp_dir().join(format!("x690-archive-{}", std::process::id()));
    for (index, (what, compiler, sources, archiver, verdict)) in CASES.iter().enumerate() {
        let compiler: Vec<&str> = compiler.split_whitespace().collect();
        let archiver: Vec<&str> = archiver.split_whitespace().collect();
        let dir = root.join(index.to_string());
        fs::create_dir_all(&dir).unwrap();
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
        for (number, source) in sources.iter().enumerate() {
            let (cpp, object) = (format!("entry_{number}.cpp"), format!("entry_{number}.o"));
            fs::write(dir.join(&cpp), source).unwrap();
            let mut args: Vec<&str> = compiler[1..].to_vec();
            args.extend(["-c", &cpp, "-o", &object]);
            run(compiler[0], &args, &dir);
            archive_args.push(object);
        }
        let args: Vec<&str> = archive_args.iter().map(String::as_str).collect();
        run(archiver[0], &args, &dir);
        let contents = fs::read(dir.join("libcase.a")).unwrap();
        let found = archive::defines_functions(&contents, &ENTRY_POINTS);
        assert_eq!(found, *verdict, "{what}");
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
        archive::defines_functions(&longer, &ENTRY_POINTS),
        None,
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
        let found = archive::defines_functions(&archive, &ENTRY_POINTS);
        assert_eq!(found, Some(false), "{object:?}");
    }
}
