/*
 * The recording fake of the host layer, for the unit tests of the launcher and the debug
 * runtime: the same functions as <windows.h> (the pure text routines of platform/text/ are
 * linked for real), each call logged with its arguments as one readable line, each result
 * scripted per test through the hooks and tables below, with sensible defaults.
 *
 * ExitProcess hands control back to the test by throwing fake::exit_called; run() catches
 * it. fake::reset() restores every default and empties the log.
 */
#ifndef QUOR_TESTS_FAKE_H
#define QUOR_TESTS_FAKE_H

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

/* Thrown by ExitProcess. */
struct exit_called {
    UINT code;
};

/* Runs f; returns the exit code it ended with, or -1 when it returned. */
int run(const std::function<void()> &f);
/* Runs wmain with argv[0] = "elvet" followed by args (a null entry after the last). */
int run_wmain(const std::vector<std::u16string> &args);

void reset();

/* ---- The log ---- */

/* Every call, in order, e.g. GetFileAttributesW("C:\cwd\x.exe") = 0xffffffff. Strings are
 * shown as UTF-8 between double quotes, unescaped; null pointers as NULL. */
extern std::vector<std::string> log;
/* The entries of the calls with these names, in order. */
std::vector<std::string> calls(const std::set<std::string> &names);
/* Only the names of the calls with these names (or of all calls when empty). */
std::vector<std::string> call_names(const std::set<std::string> &names = {});

/* ---- Text helpers ---- */
std::string narrow(const WCHAR *s); /* UTF-8, or "NULL" */
std::u16string widen(const std::string &s);

/* ---- Heap and copies ----
 * HeapAlloc and _wcsdup hand out real memory; every block is kept reachable until the
 * process ends (the debug runtime keeps its option table on the same heap for the whole
 * process, so blocks cannot be freed between tests). */
/* Fails the nth call (1 = the next one) of fn ("HeapAlloc" or "_wcsdup") from now on. */
void fail_allocation(const std::string &fn, int nth);
/* Sizes in bytes of every HeapAlloc since reset, in order (failed ones included). */
extern std::vector<size_t> heap_sizes;

/* ---- Environment ---- */
/* Names compare ignoring case; a missing name is unset. */
extern std::map<std::u16string, std::u16string> env;

/* ---- Files ---- */
/* Existing names (DOS form) and their attributes; compared ignoring case. */
extern std::map<std::u16string, DWORD> files;
/* Names (DOS form, FindFirstFileW's pattern as given) whose query fails with this error. */
extern std::map<std::u16string, DWORD> query_errors;
/* The directory relative names are taken against. */
extern std::u16string cwd;
/* Default: names in `files` that GetBinaryTypeW reports as executables. */
extern std::set<std::u16string> executables;
extern std::function<DWORD(LPCWSTR, DWORD, LPWSTR)> get_full_path_name; /* default: join */
extern std::function<HANDLE(LPCWSTR)> create_file;  /* default: INVALID_HANDLE_VALUE */
extern std::u16string final_path;                   /* what GetFinalPathNameByHandleW gives */
extern std::function<DWORD(LPWSTR, DWORD)> get_final_path; /* default: final_path */

/* ---- Processes and the shell ---- */
struct process_call {
    std::u16string app, cmdline, dir, title;
    bool has_dir, has_title, inherit;
    DWORD flags, cb, startup_flags;
    WORD show;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes;
};
extern std::vector<process_call> processes;
extern std::function<BOOL(LPPROCESS_INFORMATION)> create_process; /* default: TRUE, 0x3000 */
/* NeedCurrentDirectoryForExePathW's answer. Default: the documented rule (TRUE for a name
 * with a backslash, else FALSE when env has NoDefaultCurrentDirectoryInExePath). */
extern std::function<BOOL(LPCWSTR)> need_current_directory;

/* A copy of each record ShellExecuteExW received. */
struct shell_call {
    DWORD cbSize;
    ULONG fMask;
    std::string verb, file, parameters, directory, cls; /* narrow(), so "NULL" for none */
    int nShow;
};
extern std::vector<shell_call> shell_calls;
/* default: TRUE, hProcess 0x4000 when SEE_MASK_NOCLOSEPROCESS is set */
extern std::function<BOOL(SHELLEXECUTEINFOW *)> shell_execute;
extern DWORD exit_code; /* what GetExitCodeProcess reports */

/* ---- Console, messages ---- */
extern bool console;               /* WriteConsoleW succeeds */
extern std::u16string console_text; /* what reached the console */
extern std::string file_bytes;     /* what WriteFile wrote */
extern UINT oem_cp;
extern std::map<UINT, std::u16string> strings; /* LoadStringW's table */
/* FormatMessageW's texts are the host layer's own (English, US); a text a test puts here
 * takes the place of the layer's for that code. Empty after reset(). */
extern std::map<DWORD, std::u16string> system_messages;

extern DWORD last_error;

} // namespace fake

#endif
