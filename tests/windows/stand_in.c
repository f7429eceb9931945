/* The Windows half of a stand-in tool (cl.exe, lib.exe, vswhere.exe, ...) for the build script
 * under Wine: it records how it was called and hands the work to its Linux half.
 *
 * Wine starts a Linux program from a Windows one by its Z: path, but cannot give it redirected
 * handles, wait for it or report its exit status. So this half starts the Linux one with nothing
 * redirected, and the two talk through files in the spool folder:
 *
 *   call-<n>         written here: how this tool was called (program, cwd, INCLUDE, LIB, PATH
 *                    and every argument, one "key=value" line each, UTF-8)
 *   call-<n>.out     written by the Linux half: the tool's output, copied to standard output
 *   call-<n>.status  written last by the Linux half: the exit status
 *
 * Built by MinGW with -DSTAND_IN_HALF=L"Z:\\...\\stand_in_half.py" and -DSTAND_IN_SPOOL=L"Z:\\...".
 */

/* clang-format off: windows.h first, since shellapi.h needs its definitions. */
#include <windows.h>
/* clang-format on */
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#ifndef STAND_IN_HALF
#error "define STAND_IN_HALF: the Z: path of the Linux half"
#endif
#ifndef STAND_IN_SPOOL
#error "define STAND_IN_SPOOL: the Z: path of the spool folder"
#endif

enum { LONGEST_PATH = 32768, WAITED_MS = 3 * 60 * 1000, POLL_MS = 10 };

static void write_utf8(HANDLE file, const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* bytes = malloc(size);
  DWORD written;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
  WriteFile(file, bytes, (DWORD)(size - 1), &written, NULL);
  free(bytes);
}

static void write_line(HANDLE file, const wchar_t* key, const wchar_t* value) {
  write_utf8(file, key);
  write_utf8(file, L"=");
  write_utf8(file, value);
  write_utf8(file, L"\n");
}

static void write_variable(HANDLE file, const wchar_t* name) {
  static wchar_t value[LONGEST_PATH];
  DWORD length = GetEnvironmentVariableW(name, value, LONGEST_PATH);
  /* An unset variable is recorded as such, not as empty. */
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    write_line(file, name, L"<unset>");
  } else {
    write_line(file, name, value);
  }
}

static void fail(const char* what) {
  fprintf(stderr, "stand-in: %s (error %lu)\n", what, GetLastError());
  exit(99);
}

/* Creates the next free call-<n> in the spool folder; its name goes to `name`. */
static HANDLE new_call(wchar_t* name) {
  for (unsigned n = 1; n < 100000; ++n) {
    swprintf(name, LONGEST_PATH, L"%ls\\call-%u", STAND_IN_SPOOL, n);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) fail("cannot create the call's file");
  }
  fail("no free call file");
  return INVALID_HANDLE_VALUE;
}

static void copy_to_stdout(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[8192];
  DWORD got, written;
  while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) {
    WriteFile(out, buffer, got, &written, NULL);
  }
  CloseHandle(file);
}

/* The exit status the Linux half wrote, once it has: it renames the file into place whole. */
static int wait_for_status(const wchar_t* name) {
  for (DWORD waited = 0; waited < WAITED_MS; waited += POLL_MS) {
    FILE* file = _wfopen(name, L"r");
    if (file) {
      int status = 99;
      if (fscanf(file, "%d", &status) != 1) status = 99;
      fclose(file);
      return status;
    }
    Sleep(POLL_MS);
  }
  fprintf(stderr, "stand-in: its Linux half wrote no status\n");
  return 99;
}

int main(void) {
  static wchar_t call[LONGEST_PATH], program[LONGEST_PATH], cwd[LONGEST_PATH];
  static wchar_t name[LONGEST_PATH], command[LONGEST_PATH];
  HANDLE file = new_call(call);
  GetModuleFileNameW(NULL, program, LONGEST_PATH);
  GetCurrentDirectoryW(LONGEST_PATH, cwd);
  write_line(file, L"program", program);
  write_line(file, L"cwd", cwd);
  write_variable(file, L"INCLUDE");
  write_variable(file, L"LIB");
  write_variable(file, L"PATH");
  int count;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int at = 1; at < count; ++at) write_line(file, L"arg", args[at]);
  CloseHandle(file);

  swprintf(command, LONGEST_PATH, L"\"%ls\" \"%ls\"", STAND_IN_HALF, call);
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fail("cannot start the Linux half");
  }
  swprintf(name, LONGEST_PATH, L"%ls.status", call);
  int status = wait_for_status(name);
  swprintf(name, LONGEST_PATH, L"%ls.out", call);
  copy_to_stdout(name);
  return status;
}
