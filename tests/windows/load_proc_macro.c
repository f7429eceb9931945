/* Loads a proc-macro DLL as rustc does on Windows and looks up its registration symbol:
 *
 *     load_proc_macro.exe <dll> <symbol>
 *
 * Prints one line, "loaded; <symbol> found", or why not with the Windows error code (126: a DLL
 * it imports was not found), and exits 0 only when both steps worked. */

#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: load_proc_macro.exe <dll> <symbol>\n");
    return 2;
  }
  /* By its path with the default search for what it imports, as rustc loads a proc macro. */
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) {
    printf("LoadLibrary failed with error %lu\n", GetLastError());
    return 1;
  }
  char symbol[512];
  WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, symbol, sizeof symbol, NULL, NULL);
  if (!GetProcAddress(module, symbol)) {
    printf("loaded; GetProcAddress(%s) failed with error %lu\n", symbol, GetLastError());
    return 1;
  }
  printf("loaded; %s found\n", symbol);
  return 0;
}
