#!/usr/bin/env python3
"""Writes the Rust mirror of host/x690_host.h, the layouts the C++ half asserts, and the tests' list
of expanders and the build script's list of entry points, all from the header: host/abi.rs,
host/abi_layout.inc, tests/support/expanders.rs, build_script/entry_points.rs."""

import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
HEADER = os.path.join(ROOT, "host", "x690_host.h")
RUST_OUTPUT = os.path.join(ROOT, "host", "abi.rs")
CPP_OUTPUT = os.path.join(ROOT, "host", "abi_layout.inc")
TESTS_OUTPUT = os.path.join(ROOT, "tests", "support", "expanders.rs")
BUILD_OUTPUT = os.path.join(ROOT, "build_script", "entry_points.rs")
# The pointer widths the layouts are computed for; any other stops the build on both sides.
POINTER_WIDTHS = (8, 4)
SCALARS = {"uint32_t": ("u32", 4), "size_t": ("usize", None)}


# Everything the header may hold, as the readers of `Header` take it, with comments stripped. A
# multi-line define is one match with its continuations.
UNDERSTOOD = (
    r"^\s*typedef\s+struct\s+x690_\w+\s*\{.*?\}\s*\w+\s*;",
    r"^\s*#\s*define\s+X690_\w+\((?:F|name)\)(?:[^\n]*\\\n)*[^\n]*$",
    r"^\s*X690_EXPANDERS\(X690_DECLARE_EXPANDER\)\s*$",
    r"^\s*#\s*undef\s+X690_DECLARE_EXPANDER\s*$",
    r"^\w+\s+x690_\w+\([^)]*\)\s*X690_NOEXCEPT\s*;",
    r"^\s*typedef\s+uint32_t\s+x690_\w+\s*;\s*$",
    r"^\s*#\s*define\s+X690_\w+\s+\d+u\s*$",
    r"^\s*#\s*(?:ifndef|define)\s+X690_HOST_X690_HOST_H_\s*$",
    r"^\s*#\s*endif\s*$",
    r"^\s*#\s*include\s+<std(?:def|int)\.h>\s*$",
    r"^\s*#\s*ifdef\s+__cplusplus\s*$",
    r"^\s*#\s*else\s*$",
    r"^\s*#\s*define\s+X690_NOEXCEPT(?:\s+noexcept)?\s*$",
    r'^\s*extern\s+"C"\s*\{\s*$',
    r"^\s*\}\s*$",
)


def fail(message):
    sys.exit(f"gen_host_abi: {message}")


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)


def rust_type_name(c_name):
    """x690_host_vtable -> Vtable, x690_tree_kind -> TreeKind."""
    if c_name == "x690_host_vtable":
        return "Vtable"
    return "".join(word.capitalize() for word in c_name[len("x690_"):].split("_"))


class Header:
    """The declarations of the header, read strictly: what it does not recognise stops it."""

    def __init__(self, text):
        self.code = strip_comments(text)
        self._check_nothing_else()
        self.version = self._version()
        self.typedefs = []  # (c name, c type), in order
        self.constants = []  # (typedef c name, constant c name, value), in order
        self.structs = {}  # c name -> [(field, c type, None) or (field, None, [(arg, c type)])]
        self.struct_order = []
        self.functions = []  # (c name, return c type, [(arg, c type)])
        self._read_typedefs_and_constants()
        self._read_structs()
        self._read_functions()
        self.operations = self._x_macro("X690_HOST_OPERATIONS")
        self.statuses = self._x_macro("X690_HOST_STATUSES")
        self.expanders = self._x_macro("X690_EXPANDERS")
        self._read_expander_declaration()
        self._cross_check()

    def _version(self):
        found = re.findall(r"^\s*#\s*define\s+X690_HOST_ABI_VERSION\s+(\S+)\s*$", self.code, re.M)
        if len(found) != 1 or not re.fullmatch(r"\d+u", found[0]):
            fail("expected one `#define X690_HOST_ABI_VERSION <digits>u`")
        return int(found[0][:-1])

    def _read_typedefs_and_constants(self):
        current = None
        for line in self.code.splitlines():
            typedef = re.fullmatch(r"\s*typedef\s+(\w+)\s+(x690_\w+)\s*;\s*", line)
            if typedef:
                c_type, name = typedef.groups()
                if c_type != "uint32_t":
                    fail(f"typedef {name}: only uint32_t typedefs are mirrored, not {c_type}")
                self.typedefs.append((name, c_type))
                current = name
                continue
            if re.match(r"\s*typedef\s+struct", line):
                current = None
                continue
            define = re.fullmatch(r"\s*#\s*define\s+(X690_\w+)(.*)", line)
            if not define:
                continue
            name, rest = define.groups()
            if name in ("X690_HOST_ABI_VERSION", "X690_NOEXCEPT") or name.endswith("_H_"):
                continue
            if rest.startswith("("):
                continue  # an X-macro, read below
            value = re.fullmatch(r"\s+(\d+)u\s*", rest)
            if not value:
                fail(f"{name}: expected `#define {name} <digits>u`, found `{rest.strip()}`")
            if current is None:
                fail(f"{name}: a constant that follows no typedef")
            self.constants.append((current, name, int(value.group(1))))

    def _read_structs(self):
        for match in re.finditer(r"typedef\s+struct\s+(x690_\w+)\s*\{(.*?)\}\s*(\w+)\s*;",
                                 self.code, re.S):
            name, body, alias = match.groups()
            if alias != name:
                fail(f"struct {name} is declared as {alias}")
            fields = []
            for declaration in body.split(";"):
                declaration = " ".join(declaration.split())
                if not declaration:
                    continue
                operation = re.fullmatch(r"x690_status \(\*(\w+)\)\((.*)\)", declaration)
                if operation:
                    fields.append((operation.group(1), None, parse_arguments(operation.group(2))))
                    continue
                field = re.fullmatch(r"(.+?)\s*(\w+)", declaration)
                if not field:
                    fail(f"struct {name}: cannot read `{declaration}`")
                fields.append((field.group(2), " ".join(field.group(1).split()), None))
            self.structs[name] = fields
            self.struct_order.append(name)

    def _read_expander_declaration(self):
        match = re.search(r"#\s*define\s+X690_DECLARE_EXPANDER\(name\)\s*\\\n\s*(\w+)\s+x690_##name"
                          r"\(([^)]*)\)\s*\\?\s*X690_NOEXCEPT;", self.code)
        if not match or "X690_EXPANDERS(X690_DECLARE_EXPANDER)" not in self.code:
            fail("expected `#define X690_DECLARE_EXPANDER(name) <result> x690_##name(<arguments>) "
                 "X690_NOEXCEPT;`, then `X690_EXPANDERS(X690_DECLARE_EXPANDER)`")
        result, arguments = match.groups()
        self.expander_signature = (result, parse_arguments(arguments))
        for name in self.expanders:
            self.functions.insert(len(self.functions) - 1 if self.functions else 0,
                                  (f"x690_{name}", result, self.expander_signature[1]))

    def _read_functions(self):
        for match in re.finditer(r"^(\w+)\s+(x690_\w+)\(([^)]*)\)\s*X690_NOEXCEPT\s*;", self.code,
                                 re.M):
            result, name, arguments = match.groups()
            self.functions.append((name, result, parse_arguments(arguments)))
        if not self.functions:
            fail("no functions declared with X690_NOEXCEPT")

    def _x_macro(self, name):
        match = re.search(r"#\s*define\s+" + name + r"\(F\)((?:[^\n]*\\\n)*[^\n]*)", self.code)
        if not match:
            fail(f"no #define {name}(F)")
        body = match.group(1).replace("\\\n", " ")
        entries = re.findall(r"F\((\w+)\)", body)
        if re.sub(r"F\(\w+\)", "", body).strip():
            fail(f"{name}: only F(name) entries may follow")
        return entries

    def _check_nothing_else(self):
        """Stops on the first line that none of the readers above took, naming it: a declaration
        the mirror would silently lack (a function without X690_NOEXCEPT, a define of another
        form) must not pass as mirrored."""
        rest = self.code
        for pattern in UNDERSTOOD:
            rest = re.sub(pattern, lambda m: "\n" * m.group(0).count("\n"), rest, flags=re.M | re.S)
        for number, line in enumerate(rest.splitlines(), 1):
            if line.strip():
                fail(f"line {number}: `{self.code.splitlines()[number - 1].strip()}` is not "
                     "mirrored; declare functions with X690_NOEXCEPT, constants as "
                     "`#define X690_<NAME> <digits>u` after their typedef")

    def _cross_check(self):
        vtable = self.structs.get("x690_host_vtable")
        if vtable is None:
            fail("no struct x690_host_vtable")
        operations = [field for field, c_type, arguments in vtable if arguments is not None]
        if operations != self.operations:
            fail(f"X690_HOST_OPERATIONS lists {self.operations}, the table declares {operations}")
        statuses = [name[len("X690_"):] for owner, name, _ in self.constants
                    if owner == "x690_status"]
        if statuses != self.statuses:
            fail(f"X690_HOST_STATUSES lists {self.statuses}, the header defines {statuses}")
        values = [value for owner, _, value in self.constants if owner == "x690_status"]
        if values != list(range(len(values))):
            fail(f"the statuses are not numbered 0, 1, 2... in order: {values}")


def parse_arguments(text):
    arguments = []
    for argument in text.split(","):
        argument = " ".join(argument.split())
        match = re.fullmatch(r"(.+?)\s*(\w+)", argument)
        if not match:
            fail(f"cannot read the argument `{argument}`")
        arguments.append((match.group(2), " ".join(match.group(1).split())))
    return arguments


class Types:
    """C types of the header as Rust types, and their layouts at each pointer width."""

    def __init__(self, header):
        self.header = header
        self.typedefs = dict(header.typedefs)

    def rust(self, c_type):
        c_type = c_type.strip()
        if c_type.endswith("*"):
            pointee = c_type[:-1].strip()
            if pointee == "void":
                return "Context"
            if pointee.startswith("const "):
                inner = pointee[len("const "):]
                return "*const " + ("u8" if inner == "char" else self.rust(inner))
            return "*mut " + self.rust(pointee)
        if c_type in SCALARS:
            return SCALARS[c_type][0]
        if c_type in self.typedefs or c_type in self.header.structs:
            return rust_type_name(c_type)
        fail(f"no Rust mirror for the C type `{c_type}`")

    def layout(self, c_type, pointer):
        """(size, alignment) of `c_type` with `pointer`-byte pointers."""
        c_type = c_type.strip()
        if c_type.endswith("*") or c_type == "function":
            return pointer, pointer
        if c_type in self.typedefs:
            return self.layout(self.typedefs[c_type], pointer)
        if c_type in SCALARS:
            size = SCALARS[c_type][1] or pointer
            return size, size
        if c_type in self.header.structs:
            offsets, size, align = self.struct_layout(c_type, pointer)
            return size, align
        fail(f"no layout for the C type `{c_type}`")

    def struct_layout(self, name, pointer):
        offsets = []
        at = 0
        align = 1
        for field, c_type, arguments in self.header.structs[name]:
            size, field_align = self.layout("function" if arguments is not None else c_type,
                                            pointer)
            at = (at + field_align - 1) // field_align * field_align
            offsets.append((field, at))
            at += size
            align = max(align, field_align)
        return offsets, (at + align - 1) // align * align, align


def operation_type(types, arguments, named):
    parts = [f"{arg}: {types.rust(c_type)}" if named else types.rust(c_type)
             for arg, c_type in arguments]
    return f"extern \"C\" fn({', '.join(parts)}) -> Status"


def cpp_function_type(arguments):
    return "x690_status (*)(" + ", ".join(c_type for _, c_type in arguments) + ")"


def by_width(values):
    """A value that depends on the pointer width, as one Rust expression."""
    if values[0] == values[1]:
        return str(values[0])
    return (f"if cfg!(target_pointer_width = \"64\") {{ {values[0]} }} else {{ {values[1]} }}")


def render_rust(header):
    types = Types(header)
    out = []
    emit = out.append
    emit("//! The declarations of `x690_host.h` in Rust, and the layouts both halves must agree on.")
    emit("//!")
    emit("//! Generated from the header by `python3 tools/gen_host_abi.py`: edit the header, then run")
    emit("//! it (`--check` says whether this file is stale). The sizes are asserted while the crate")
    emit("//! compiles; the offsets, which Rust 1.63 cannot see at compile time, by the test below. The")
    emit("//! C++ half asserts the same figures, from the same reading of the header, in")
    emit("//! `host/abi_layout.inc`. Each typedef of the header is a type of its own, so that a call or")
    emit("//! a callback with two arguments of different kinds swapped does not build, even where both")
    emit("//! are `uint32_t` in C.")
    emit("")
    emit("use std::ffi::c_void;")
    emit("")
    emit("pub type Context = *mut c_void;")
    emit("/// Any handle, as `release` takes it.")
    emit("pub type Handle = u32;")
    for name, c_type in header.typedefs:
        emit("")
        emit("#[repr(transparent)]")
        emit("#[derive(Clone, Copy, PartialEq, Eq)]")
        emit(f"pub struct {rust_type_name(name)}(pub {types.rust(c_type)});")
    emit("")
    emit(f"pub const VERSION: u32 = {header.version};")
    for owner, name, value in header.constants:
        owner = rust_type_name(owner)
        emit(f"pub const {name[len('X690_'):]}: {owner} = {owner}({value});")
    emit("")
    for name in header.struct_order:
        emit("#[repr(C)]")
        emit(f"pub struct {rust_type_name(name)} {{")
        for field, c_type, arguments in header.structs[name]:
            if arguments is None:
                emit(f"    pub {field}: {types.rust(c_type)},")
            else:
                emit(f"    pub {field}: {operation_type(types, arguments, True)},")
        emit("}")
        emit("")
    result, arguments = header.expander_signature
    emit("/// The entry point of an expander.")
    emit(f"pub type Expander = unsafe extern \"C\" fn("
         f"{', '.join(types.rust(c_type) for _, c_type in arguments)}) -> {types.rust(result)};")
    emit("")
    emit("extern \"C\" {")
    for name, result, arguments in header.functions:
        parts = ", ".join(f"{arg}: {types.rust(c_type)}" for arg, c_type in arguments)
        emit(f"    pub fn {name}({parts}) -> {types.rust(result)};")
    emit("}")
    emit("")
    emit("/// Every expander of `X690_EXPANDERS`, by its macro's name.")
    emit("// Read only by tests in some builds.")
    emit("#[allow(dead_code)]")
    emit(f"pub const EXPANDERS: [(&str, Expander); {len(header.expanders)}] = [")
    for name in header.expanders:
        emit(f"    (\"{name}\", x690_{name}),")
    emit("];")
    emit("")
    emit("#[rustfmt::skip]")
    emit("const _: () = {")
    emit("    use std::mem::size_of;")
    emit("    assert!(cfg!(target_pointer_width = \"64\") || cfg!(target_pointer_width = \"32\"));")
    for name in header.struct_order:
        sizes = [types.struct_layout(name, pointer)[1] for pointer in POINTER_WIDTHS]
        emit(f"    assert!(size_of::<{rust_type_name(name)}>() == {by_width(sizes)});")
    emit("};")
    emit("")
    emit("#[cfg(test)]")
    emit("mod layout {")
    emit("    use super::*;")
    emit("    use std::mem::MaybeUninit;")
    emit("    use std::ptr::addr_of;")
    emit("")
    emit("    /// Each field's offset as rustc lays the struct out, against the header's at 64 / 32 bits.")
    emit("    macro_rules! offsets {")
    emit("        ($type:ident { $($field:ident: $p64:literal / $p32:literal,)* }) => {{")
    emit("            let value = MaybeUninit::<$type>::uninit();")
    emit("            let base = value.as_ptr() as usize;")
    emit("            $(")
    emit("                // SAFETY: the address of a field, never read.")
    emit("                let at = unsafe { addr_of!((*value.as_ptr()).$field) } as usize;")
    emit("                let expected = if cfg!(target_pointer_width = \"64\") { $p64 } else { $p32 };")
    emit("                assert_eq!(at - base, expected, concat!(stringify!($type), \".\", stringify!($field)));")
    emit("            )*")
    emit("        }};")
    emit("    }")
    emit("")
    emit("    #[test]")
    emit("    #[rustfmt::skip]")
    emit("    fn every_field_is_where_the_header_puts_it() {")
    for name in header.struct_order:
        layouts = [types.struct_layout(name, pointer)[0] for pointer in POINTER_WIDTHS]
        emit(f"        offsets!({rust_type_name(name)} {{")
        for index, (field, _) in enumerate(layouts[0]):
            emit(f"            {field}: {layouts[0][index][1]} / {layouts[1][index][1]},")
        emit("        });")
    emit("    }")
    emit("}")
    text = "\n".join(out) + "\n"
    return rustfmt(text)


def rustfmt(text):
    try:
        result = subprocess.run(["rustfmt", "--edition", "2021", "--emit", "stdout"],
                                input=text, capture_output=True, text=True, check=False)
    except OSError as error:
        fail(f"cannot run rustfmt: {error}")
    if result.returncode != 0:
        fail("rustfmt refused the generated Rust:\n" + result.stderr)
    return result.stdout


def render_cpp(header):
    types = Types(header)
    out = []
    emit = out.append
    emit("// The layout of every struct of x690_host.h and the type of each of its fields, as the")
    emit("// Rust half mirrors them.")
    emit("//")
    emit("// Generated from the header by `python3 tools/gen_host_abi.py`, which writes host/abi.rs")
    emit("// from the same reading: a header changed without running it stops the C++ build here, and")
    emit("// its `--check` says the Rust mirror is stale. Included once, by host/host.cpp.")
    emit("")
    emit("static_assert(sizeof(void*) == 8 || sizeof(void*) == 4);")
    emit(f"static_assert(X690_HOST_ABI_VERSION == {header.version}u);")
    for owner, name, value in header.constants:
        emit(f"static_assert({name} == {value}u);")
    for name in header.struct_order:
        layouts = [types.struct_layout(name, pointer) for pointer in POINTER_WIDTHS]
        emit(f"static_assert(sizeof({name}) == (sizeof(void*) == 8 ? {layouts[0][1]} : "
             f"{layouts[1][1]}));")
        for index, (field, c_type, arguments) in enumerate(header.structs[name]):
            offsets = [layout[0][index][1] for layout in layouts]
            emit(f"static_assert(offsetof({name}, {field}) == (sizeof(void*) == 8 ? {offsets[0]} : "
                 f"{offsets[1]}));")
            field_type = cpp_function_type(arguments) if arguments is not None else c_type
            emit(f"static_assert(std::is_same_v<decltype({name}::{field}), {field_type}>);")
    for name, result, arguments in header.functions:
        signature = ", ".join(c_type for _, c_type in arguments)
        emit(f"static_assert(std::is_same_v<decltype(&{name}), {result} (*)({signature}) noexcept>);")
    return "\n".join(out) + "\n"


def render_tests(header):
    names = ", ".join(f"\"{name}\"" for name in header.expanders)
    return rustfmt("\n".join((
        "//! The macros of `X690_EXPANDERS` in host/x690_host.h, for the suites that cover each one.",
        "//!",
        "//! Generated from the header by `python3 tools/gen_host_abi.py`; `--check` says whether this",
        "//! file is stale.",
        "",
        f"pub const MACROS: [&str; {len(header.expanders)}] = [{names}];",
        "",
    )))


def render_build_script(header):
    names = ", ".join(f"\"{name}\"" for name, _, _ in header.functions)
    return rustfmt("\n".join((
        "//! The C functions that host/x690_host.h declares, each expander's and `x690_status_name`:",
        "//! the Rust half calls them, so the archive must define them as machine code.",
        "//!",
        "//! Generated from the header by `python3 tools/gen_host_abi.py`; `--check` says whether this",
        "//! file is stale.",
        "",
        f"pub const ENTRY_POINTS: [&str; {len(header.functions)}] = [{names}];",
        "",
    )))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--header", default=HEADER)
    parser.add_argument("--check", action="store_true",
                        help="only say whether the committed files match the header")
    args = parser.parse_args()
    with open(args.header, encoding="utf-8") as f:
        header = Header(f.read())
    outputs = ((RUST_OUTPUT, render_rust(header)), (CPP_OUTPUT, render_cpp(header)),
               (TESTS_OUTPUT, render_tests(header)),
               (BUILD_OUTPUT, render_build_script(header)))
    stale = []
    for path, text in outputs:
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except FileNotFoundError:
                current = None
            if current != text:
                stale.append(os.path.relpath(path, ROOT))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        fail(f"{', '.join(stale)} differ from what host/x690_host.h gives; "
             "run python3 tools/gen_host_abi.py")


if __name__ == "__main__":
    main()
