/*
 * The recording fake: every non-text call of <windows.h>, logged and scripted (fake.h).
 * Pure text routines (wcs*, swprintf, _strdup, UTF conversions, case folding) are the real
 * ones of platform/text/, and FormatMessageW says what the host layer says: its system
 * texts are the layer's own table (platform/resources/systexts/).
 */
#include "fake/fake.h"

#include "resources/systexts/systexts.h"
#include "text/text.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

/* The launcher's entry, which run_wmain drives. */
int wmain(int argc, WCHAR **argv, WCHAR **envp);

namespace fake {

// The hooks among these are empty std::functions until reset() runs, and calling an empty one
// throws std::bad_function_call. A test therefore has to call reset() before the first faked call
// that goes through a hook.
std::vector<std::string> log;
std::vector<size_t> heap_sizes;
std::map<std::u16string, std::u16string> env;
std::map<std::u16string, DWORD> files;
std::map<std::u16string, DWORD> query_errors;
std::u16string cwd;
std::set<std::u16string> executables;
std::function<DWORD(LPCWSTR, DWORD, LPWSTR)> get_full_path_name;
std::function<HANDLE(LPCWSTR)> create_file;
std::u16string final_path;
std::function<DWORD(LPWSTR, DWORD)> get_final_path;
std::vector<process_call> processes;
std::function<BOOL(LPPROCESS_INFORMATION)> create_process;
std::function<BOOL(LPCWSTR)> need_current_directory;
std::vector<shell_call> shell_calls;
std::function<BOOL(SHELLEXECUTEINFOW *)> shell_execute;
DWORD exit_code;
bool console;
std::u16string console_text;
std::string file_bytes;
UINT oem_cp;
std::map<UINT, std::u16string> strings;
std::map<DWORD, std::u16string> system_messages;
DWORD last_error;

namespace {

std::map<std::string, int> alloc_failures; /* fn -> calls left before the failing one */

/* Every block handed out, kept reachable until the process ends. */
struct block_registry {
    // Keyed by address, so the freeing calls can tell a block handed out here from a foreign or
    // already freed pointer by whether erase() finds it.
    std::set<void *> blocks;
    ~block_registry()
    {
        for (void *b : blocks)
            free(b);
    }
};
// The registry is a local static, built on first use, so an allocation made while another source
// file's globals are being initialised still finds it constructed.
block_registry &registry()
{
    static block_registry r;
    return r;
}

// Counts down the failure set for fn and fires once. With nth = 2 the first call lowers it to 1
// and passes, the second reaches 0, drops the entry and fails, and the third passes again. Each
// call uses up one count, so a faked function must ask exactly once per call.
bool allocation_fails(const std::string &fn)
{
    auto it = alloc_failures.find(fn);
    if (it == alloc_failures.end())
        return false;
    if (--it->second > 0)
        return false;
    alloc_failures.erase(it);
    return true;
}

// Null passes through unregistered, so callers can wrap malloc or realloc directly and test the
// result afterwards.
void *track(void *p)
{
    if (p)
        registry().blocks.insert(p);
    return p;
}

// The quotes keep a null pointer apart from the text "NULL": the first logs as NULL, the second as
// "NULL" in quotes.
std::string q(const WCHAR *s)
{
    return s ? "\"" + narrow(s) + "\"" : "NULL";
}

std::string h(const void *p)
{
    char buf[32];
    if (!p)
        return "NULL";
    snprintf(buf, sizeof(buf), "%#llx", (unsigned long long)(uintptr_t)p);
    return buf;
}

// The # flag adds 0x only to nonzero values, so 0 logs as "0" and 16 as "0x10". Expected log lines
// have to be written that way.
std::string x(unsigned long long v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%#llx", v);
    return buf;
}

// A DWORD widens to long long unchanged, so 0xffffffff logs as 4294967295. A caller that wants the
// negative form casts to int first, as GetStdHandle does.
std::string d(long long v)
{
    return std::to_string(v);
}

// Most fakes call this after working out their result, so that the line can end in it. The order
// of the log is therefore the order in which calls finished, which matters if a hook makes faked
// calls itself.
void record(const std::string &line)
{
    log.push_back(line);
}

bool same(const std::u16string &a, const std::u16string &b)
{
    return host::compare_folded(a, b) == 0;
}

// Walks the whole map because its keys are ordered by exact code units, so m.find() would miss a
// name in another case. If two keys differ only in case, the first in map order wins.
const std::u16string *find_name(const std::map<std::u16string, std::u16string> &m,
                                const std::u16string &name)
{
    for (auto &kv : m)
        if (same(kv.first, name))
            return &kv.second;
    return nullptr;
}

// Returns a pointer rather than the attributes, so that a file whose attributes are 0 stays
// distinct from a missing one.
const DWORD *find_file(const std::u16string &name)
{
    for (auto &kv : files)
        if (same(kv.first, name))
            return &kv.second;
    return nullptr;
}

/* Copies text into a buffer of size units when it fits: the length, else the size needed. */
DWORD give(const std::u16string &text, LPWSTR buffer, DWORD size)
{
    // The size has to exceed the length to leave room for the terminator. "C:\cwd" has 6 units:
    // with size 7 it is copied and 6 returned, with size 6 the buffer is left alone and 7
    // returned. A result below size thus means the text was written.
    if (buffer && size > text.size()) {
        memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return text.size();
    }
    return text.size() + 1;
}

/* A plain full-path resolver: drive-absolute, root-relative and relative names, "/" as "\",
 * "." and ".." resolved, a trailing separator kept. The empty name fails. */
DWORD default_full_path(LPCWSTR name, DWORD size, LPWSTR buffer)
{
    std::u16string n = name;
    for (auto &c : n)
        if (c == '/')
            c = '\\';
    if (n.empty()) {
        last_error = ERROR_INVALID_NAME;
        return 0;
    }
    std::u16string full;
    // Builds an absolute name first and tidies it below. With cwd "C:\cwd", "C:\a" stays as it is,
    // "C:a" becomes "C:\cwd\a", "\a" takes the drive from cwd and becomes "C:\a", and "a" becomes
    // "C:\cwd\a".
    if (n.size() >= 2 && n[1] == ':')
        full = n.size() >= 3 && n[2] == '\\' ? n : cwd + u"\\" + n.substr(2);
    else if (n[0] == '\\')
        full = cwd.substr(0, 2) + n;
    else
        full = cwd + u"\\" + n;

    // Noted before the split, because empty parts are dropped there and the final separator would
    // be lost with them.
    bool trailing = full.back() == '\\';
    std::vector<std::u16string> parts;
    // Skips the "C:\" root, which is put back unchanged when the result is joined. For "a/../b/"
    // the parts end up as "cwd" and "b", giving "C:\cwd\b\".
    size_t start = 3;
    while (start <= full.size()) {
        size_t end = full.find(u'\\', start);
        if (end == std::u16string::npos)
            end = full.size();
        std::u16string part = full.substr(start, end - start);
        if (part == u"..") {
            // A ".." at the root has nothing to remove and is ignored, so "C:\..\x" gives "C:\x".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        // When no separator is left, end is the length of full, so start moves past it and the
        // loop ends.
        start = end + 1;
    }
    std::u16string out = full.substr(0, 3);
    for (size_t i = 0; i < parts.size(); i++)
        out += (i ? u"\\" : u"") + parts[i];
    // With no parts the result is the root, which already ends in a separator, so a second one
    // must not be added.
    if (trailing && !parts.empty())
        out += u"\\";
    return give(out, buffer, size);
}

} // namespace

std::string narrow(const WCHAR *s)
{
    return s ? host::utf16_to_utf8(s) : "NULL";
}

std::u16string widen(const std::string &s)
{
    return host::utf8_to_utf16(s);
}

// The name is what stands before the first "(", which is why each recorded line has to begin with
// the function name and a parenthesis. An empty set selects nothing here, unlike in call_names().
std::vector<std::string> calls(const std::set<std::string> &names)
{
    std::vector<std::string> out;
    for (auto &line : log)
        if (names.count(line.substr(0, line.find('('))))
            out.push_back(line);
    return out;
}

std::vector<std::string> call_names(const std::set<std::string> &names)
{
    std::vector<std::string> out;
    for (auto &line : log) {
        std::string name = line.substr(0, line.find('('));
        if (names.empty() || names.count(name))
            out.push_back(name);
    }
    return out;
}

// One failure can be pending per function, and a second call for the same fn replaces the first.
// HeapReAlloc consults the table as well, under its own name. The name has to match exactly.
void fail_allocation(const std::string &fn, int nth)
{
    alloc_failures[fn] = nth;
}

// The block registry is deliberately left out, so pointers obtained before a reset stay valid. Any
// new table or hook needs its default here, or one test's script would leak into the next.
void reset()
{
    log.clear();
    heap_sizes.clear();
    alloc_failures.clear();
    env.clear();
    files.clear();
    query_errors.clear();
    cwd = u"C:\\cwd";
    executables.clear();
    get_full_path_name = default_full_path;
    create_file = [](LPCWSTR) {
        last_error = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    };
    final_path.clear();
    // Reads final_path when called, so a test can simply assign the text after reset() without
    // replacing the hook.
    get_final_path = [](LPWSTR buffer, DWORD size) { return give(final_path, buffer, size); };
    processes.clear();
    // Process and thread get different handles, so the log shows which of the two a CloseHandle or
    // WaitForSingleObject call was given.
    create_process = [](LPPROCESS_INFORMATION pi) {
        pi->hProcess = (HANDLE)0x3000;
        pi->hThread = (HANDLE)0x3004;
        pi->dwProcessId = 0x300;
        pi->dwThreadId = 0x304;
        return TRUE;
    };
    // The backslash test comes first and wins over the variable. Only the presence of the variable
    // counts, not its value, and its name is compared ignoring case.
    need_current_directory = [](LPCWSTR name) -> BOOL {
        if (name && wcschr(name, u'\\'))
            return TRUE;
        for (auto &e : env)
            if (same(e.first, u"NoDefaultCurrentDirectoryInExePath"))
                return FALSE;
        return TRUE;
    };
    shell_calls.clear();
    shell_execute = [](SHELLEXECUTEINFOW *sei) {
        if (sei->fMask & SEE_MASK_NOCLOSEPROCESS)
            sei->hProcess = (HANDLE)0x4000;
        return TRUE;
    };
    exit_code = 0;
    console = false;
    console_text.clear();
    file_bytes.clear();
    oem_cp = 437;
    // There is no text for id 102, so LoadStringW returns 0 for it unless a test adds one.
    strings = {{101, u"usage text\n"}, {103, u"launch failed"}, {104, u"unix name failed"}};
    system_messages.clear();
    last_error = 0;
}

// Only exit_called is caught; any other exception from f passes on to the test.
int run(const std::function<void()> &f)
{
    try {
        f();
    } catch (const exit_called &e) {
        return (int)e.code;
    }
    return -1;
}

int run_wmain(const std::vector<std::u16string> &args)
{
    /* Stable copies: the launcher keeps pointers into argv for the rest of the test. */
    static std::vector<std::u16string> storage;
    static std::vector<WCHAR *> argv;
    // All strings go in before any pointer is taken: growing the vector moves them, and pointers
    // taken earlier would dangle. The next run_wmain call ends the life of the previous run's
    // argv.
    storage.clear();
    storage.push_back(u"elvet");
    storage.insert(storage.end(), args.begin(), args.end());
    argv.clear();
    // For an empty argument &s[0] points at the terminator, so wmain sees an empty string and not
    // a null pointer.
    for (auto &s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // argc comes from storage, so it leaves out the closing null entry of argv. The value wmain
    // returns is dropped: a plain return gives -1, and only ExitProcess yields a code.
    return run([] { wmain((int)storage.size(), argv.data(), nullptr); });
}

} // namespace fake

using namespace fake;

/* ---- Heap, errors, time, threads, modules, process end ---- */

DWORD GetLastError(void)
{
    record("GetLastError() = " + d(last_error));
    return last_error;
}

void SetLastError(DWORD error)
{
    record("SetLastError(" + d(error) + ")");
    last_error = error;
}

HANDLE GetProcessHeap(void)
{
    return (HANDLE)0x100;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    // Noted before the failure check, so that failed requests are listed too.
    heap_sizes.push_back(bytes);
    // A request for 0 bytes takes 1, because malloc(0) may return null and would then look like a
    // failed allocation.
    void *p = allocation_fails("HeapAlloc") ? nullptr
                                             : track(flags & HEAP_ZERO_MEMORY ? calloc(1, bytes ? bytes : 1)
                                                                              : malloc(bytes ? bytes : 1));
    record("HeapAlloc(" + h(heap) + ", " + x(flags) + ", " + d(bytes) + ")" + (p ? "" : " = NULL"));
    if (!p)
        last_error = ERROR_NOT_ENOUGH_MEMORY;
    return p;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes)
{
    record("HeapReAlloc(" + h(heap) + ", " + x(flags) + ", " + d(bytes) + ")");
    if (allocation_fails("HeapReAlloc"))
        return nullptr;
    // The old address leaves the registry first, since realloc may free it and the registry would
    // free it again at exit. If realloc fails the old block is still valid and goes back in. A
    // scripted failure returns earlier and leaves the block registered.
    registry().blocks.erase(mem);
    void *p = realloc(mem, bytes ? bytes : 1);
    if (!p) {
        registry().blocks.insert(mem);
        return nullptr;
    }
    return track(p);
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem)
{
    record("HeapFree(" + h(heap) + ", " + x(flags) + ")");
    // erase() returns how many entries it removed, so free() runs only for a block still
    // registered. Freeing the same pointer twice, or one not handed out here, does nothing and
    // still reports TRUE.
    if (mem && registry().blocks.erase(mem))
        free(mem);
    return TRUE;
}

HLOCAL LocalFree(HLOCAL mem)
{
    // Logged before the block is released, because q() reads its text. The pointer must therefore
    // be null or null-terminated WCHAR text, such as the buffer FormatMessageW allocates.
    record("LocalFree(" + q((const WCHAR *)mem) + ")");
    if (mem && registry().blocks.erase(mem))
        free(mem);
    return nullptr;
}

DWORD GetTickCount(void)
{
    // A constant, like the process and thread ids below, so that text built from it is the same in
    // every run.
    return 1234567;
}

DWORD GetCurrentProcessId(void)
{
    return 0x42;
}

DWORD GetCurrentThreadId(void)
{
    return 0x24;
}

BOOL IsBadStringPtrW(LPCWSTR str, ULONG_PTR)
{
    // Only null counts as a bad pointer; the memory itself is not probed.
    return !str;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    record("GetModuleHandleW(" + q(name) + ")");
    // No module is found, and GetProcAddress finds no function either, so code under test sees
    // every such lookup fail.
    return nullptr;
}

FARPROC GetProcAddress(HMODULE, LPCSTR name)
{
    record(std::string("GetProcAddress(") + name + ")");
    return nullptr;
}

void ExitProcess(UINT code)
{
    // Recorded before the throw, as nothing after it runs. The exception unwinds the caller's
    // stack up to run(), so code under test that may end the process has to be started through
    // run() or run_wmain().
    record("ExitProcess(" + d(code) + ")");
    throw exit_called{code};
}

/* ---- Strings and code pages ---- */

int CompareStringW(DWORD, DWORD flags, LPCWSTR s1, int len1, LPCWSTR s2, int len2)
{
    // 0 is the failure result, distinct from the three CSTR_ values, which are all nonzero.
    if (!s1 || !s2) {
        last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // A negative length means the text is null-terminated; otherwise exactly that many units are
    // compared, embedded nulls included.
    std::u16string a = len1 < 0 ? std::u16string(s1) : std::u16string(s1, len1);
    std::u16string b = len2 < 0 ? std::u16string(s2) : std::u16string(s2, len2);
    int r = (flags & NORM_IGNORECASE) ? host::compare_folded(a, b) : a.compare(b);
    return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

UINT GetOEMCP(void)
{
    record("GetOEMCP() = " + d(oem_cp));
    return oem_cp;
}

UINT GetACP(void)
{
    return 1252;
}

int WideCharToMultiByte(UINT codepage, DWORD flags, LPCWSTR src, int srclen, LPSTR dst,
                        int dstlen, LPCSTR defchar, LPBOOL used_default)
{
    // A negative length makes the terminator part of the input, so it is converted and counted:
    // "ab" with -1 gives 3 bytes.
    std::u16string in = srclen < 0 ? std::u16string(src) + u'\0' : std::u16string(src, srclen);
    std::string out;
    if (codepage == CP_UTF8) {
        out = host::utf16_to_utf8(in);
    } else {
        for (char16_t c : in)
            out += c < 0x80 ? (char)c : '?';
    }
    int r = (int)out.size();
    // A null dst or a dstlen of 0 asks for the size only. A buffer that is too small is left
    // unwritten and the call returns 0.
    if (dst && dstlen) {
        if (dstlen < r) {
            last_error = ERROR_INSUFFICIENT_BUFFER;
            r = 0;
        } else {
            memcpy(dst, out.data(), out.size());
        }
    }
    record("WideCharToMultiByte(" + d(codepage) + ", " + x(flags) + ", " + q(in.c_str()) +
           ", " + d(srclen) + ", " + (dst ? "buffer" : "NULL") + ", " + d(dstlen) + ", " +
           (defchar ? "defchar" : "NULL") + ", " + (used_default ? "used" : "NULL") +
           ") = " + d(r));
    return r;
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR src, int srclen, LPWSTR dst, int dstlen)
{
    // The bytes are read as UTF-8 whatever code page is asked for. As in the opposite direction, a
    // negative length counts the terminator.
    std::u16string out = widen(srclen < 0 ? std::string(src) + '\0' : std::string(src, srclen));
    if (dst && dstlen) {
        if ((size_t)dstlen < out.size())
            return 0;
        memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
    }
    return (int)out.size();
}

/* ---- Environment ---- */

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    const std::u16string *value = find_name(env, name);
    DWORD r;
    // An unset name and an empty value can both return 0, and only the unset one sets last_error.
    // Without a buffer an empty value returns 1, the room for its terminator.
    if (!value) {
        last_error = ERROR_ENVVAR_NOT_FOUND;
        r = 0;
    } else {
        r = give(*value, buffer, size);
    }
    record("GetEnvironmentVariableW(" + q(name) + ", " + (buffer ? "buffer" : "NULL") + ", " +
           d(size) + ") = " + d(r));
    return r;
}

/* ---- Process start (the runtime's entry; run_wmain stands in for it in the tests) ---- */

void __set_app_type(int type) { record("__set_app_type(" + d(DWORD(type)) + ")"); }

int __wgetmainargs(int *argc, WCHAR ***argv, WCHAR ***envp, int, _startupinfo *)
{
    // Hands out an empty command line, with lists that hold only the closing null. Arguments for a
    // test come through run_wmain() instead.
    static WCHAR *none[] = {nullptr};
    *argc = 0;
    *argv = none;
    *envp = none;
    record("__wgetmainargs() = 0");
    return 0;
}

/* ---- Files and names ---- */

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR *file_part)
{
    DWORD r = get_full_path_name(name, size, buffer);
    if (file_part)
        *file_part = nullptr;
    // The buffer is quoted only when the result says it was filled. After a failure or a too small
    // size it may hold no text to read.
    record("GetFullPathNameW(" + q(name) + ", " + d(size) + ") = " + d(r) +
           (r && r < size ? " " + q(buffer) : ""));
    return r;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    record("GetCurrentDirectoryW(" + d(size) + ")");
    return give(cwd, buffer, size);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD creation, DWORD flags, HANDLE template_file)
{
    HANDLE r = create_file(name);
    record("CreateFileW(" + q(name) + ", " + x(access) + ", " + d(share) + ", " + h(sa) + ", " +
           d(creation) + ", " + x(flags) + ", " + h(template_file) + ") = " + h(r));
    return r;
}

BOOL CloseHandle(HANDLE handle)
{
    record("CloseHandle(" + h(handle) + ")");
    return TRUE;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags)
{
    DWORD r = get_final_path(path, size);
    record("GetFinalPathNameByHandleW(" + h(file) + ", " + d(size) + ", " + x(flags) + ") = " +
           d(r));
    return r;
}

DWORD GetFileAttributesW(LPCWSTR name)
{
    const DWORD *attrs = find_file(name);
    DWORD r = attrs ? *attrs : INVALID_FILE_ATTRIBUTES;
    if (!attrs)
        last_error = ERROR_FILE_NOT_FOUND;
    // A scripted error wins even when the file exists. This lookup is an exact one, so the key
    // must have the same case as the name queried, unlike in files.
    if (auto e = query_errors.find(name); e != query_errors.end()) {
        r = INVALID_FILE_ATTRIBUTES;
        last_error = e->second;
    }
    record("GetFileAttributesW(" + q(name) + ") = " + x(r));
    return r;
}

/* Only the probe's form, "stem.*", which also matches the stem without a suffix. */
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    std::u16string p = pattern;
    HANDLE r = INVALID_HANDLE_VALUE;
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, u".*") == 0) {
        std::u16string stem = p.substr(0, p.size() - 2);
        for (auto &kv : files) {
            const std::u16string &f = kv.first;
            // The dot is part of the comparison, so "C:\a.*" finds "C:\a" and "C:\a.exe" but not
            // "C:\ab.exe".
            if (same(f, stem) ||
                (f.size() > stem.size() && same(f.substr(0, stem.size() + 1), stem + u"."))) {
                // Only the attributes are filled in; the rest, file name included, is zero. The
                // first match in map order is the sole one reported, as FindNextFileW has no more
                // to give.
                memset(data, 0, sizeof(*data));
                data->dwFileAttributes = kv.second;
                r = (HANDLE)0x5000;
                break;
            }
        }
    }
    if (r == INVALID_HANDLE_VALUE)
        last_error = ERROR_FILE_NOT_FOUND;
    // The key is the whole pattern, ".*" included and in the same case. It overrides a match found
    // above.
    if (auto e = query_errors.find(p); e != query_errors.end()) {
        r = INVALID_HANDLE_VALUE;
        last_error = e->second;
    }
    record("FindFirstFileW(" + q(pattern) + ") = " + h(r));
    return r;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW)
{
    record("FindNextFileW(" + h(find) + ")");
    last_error = ERROR_NO_MORE_FILES;
    return FALSE;
}

BOOL FindClose(HANDLE find)
{
    record("FindClose(" + h(find) + ")");
    return TRUE;
}

/* ---- Console ---- */

HANDLE GetStdHandle(DWORD which)
{
    record("GetStdHandle(" + d((int)which) + ")");
    // The standard ids count down from -10, so input gives 0x10, output (-11) 0x11 and error (-12)
    // 0x12, which tells the streams apart in the log.
    return (HANDLE)(uintptr_t)(0x10 + (DWORD)-10 - which);
}

BOOL WriteConsoleW(HANDLE handle, const void *buffer, DWORD count, LPDWORD written, LPVOID reserved)
{
    // Built from count because the buffer need not be null-terminated.
    std::u16string text((const WCHAR *)buffer, count);
    record("WriteConsoleW(" + h(handle) + ", " + q(text.c_str()) + ", " + d(count) + ", " +
           (written ? "count" : "NULL") + ", " + h(reserved) + ") = " + d(console));
    // With console false nothing is added to console_text and written is left alone. With it true,
    // written must not be null.
    if (!console) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    console_text += text;
    *written = count;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPVOID overlapped)
{
    record("WriteFile(" + h(file) + ", \"" + std::string((const char *)buffer, count) + "\", " +
           d(count) + ", " + (written ? "count" : "NULL") + ", " + h(overlapped) + ")");
    // The handle is not looked at, so output to different handles ends up in file_bytes in call
    // order. Use the log to separate them.
    file_bytes.append((const char *)buffer, count);
    if (written)
        *written = count;
    return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    record("SetConsoleCtrlHandler(" + h((const void *)handler) + ", " + d(add) + ")");
    return TRUE;
}

/* ---- Processes, attribute lists, jobs ---- */

BOOL GetBinaryTypeW(LPCWSTR name, LPDWORD type)
{
    BOOL r = FALSE;
    for (auto &e : executables)
        if (same(e, name))
            r = TRUE;
    // type is written only for a match and keeps the caller's value otherwise.
    if (r)
        *type = SCS_64BIT_BINARY;
    record("GetBinaryTypeW(" + q(name) + ") = " + d(r));
    return r;
}

BOOL NeedCurrentDirectoryForExePathW(LPCWSTR exe_name)
{
    BOOL r = need_current_directory(exe_name);
    record("NeedCurrentDirectoryForExePathW(" + q(exe_name) + ") = " + d(r));
    return r;
}

BOOL CreateProcessW(LPCWSTR app_name, LPWSTR cmd_line, LPSECURITY_ATTRIBUTES process_attr,
                    LPSECURITY_ATTRIBUTES thread_attr, BOOL inherit_handles, DWORD flags,
                    LPVOID environment, LPCWSTR current_dir, LPSTARTUPINFOW si,
                    LPPROCESS_INFORMATION pi)
{
    // The strings are copied, since the caller may change or free its buffers after the call.
    // has_dir and has_title keep a null pointer apart from an empty text, which would look alike
    // in the copies.
    process_call c;
    c.app = app_name ? app_name : u"";
    c.cmdline = cmd_line ? cmd_line : u"";
    c.has_dir = current_dir != nullptr;
    c.dir = current_dir ? current_dir : u"";
    c.has_title = si->lpTitle != nullptr;
    c.title = si->lpTitle ? si->lpTitle : u"";
    c.inherit = inherit_handles;
    c.flags = flags;
    c.cb = si->cb;
    c.startup_flags = si->dwFlags;
    c.show = si->wShowWindow;
    // Only STARTUPINFOEXW has lpAttributeList, and cb tells which structure was passed. Reading
    // the field from a plain STARTUPINFOW would go past its end. The pointer is stored as it is,
    // so it is good only while the caller keeps the list.
    c.attributes = si->cb == sizeof(STARTUPINFOEXW) ? ((LPSTARTUPINFOEXW)si)->lpAttributeList
                                                    : nullptr;
    // Stored before the hook runs, so a hook can inspect processes.back(), and starts that the
    // hook fails are kept as well.
    processes.push_back(c);
    BOOL r = create_process(pi);
    record("CreateProcessW(" + q(app_name) + ", " + q(cmd_line) + ", " + h(process_attr) + ", " +
           h(thread_attr) + ", " + d(inherit_handles) + ", " + x(flags) + ", " + h(environment) +
           ", " + q(current_dir) + ", cb=" + d(si->cb) + " flags=" + x(si->dwFlags) + " show=" +
           d(si->wShowWindow) + " title=" + q(si->lpTitle) + " attributes=" +
           (c.attributes ? "list" : "NULL") + ") = " + d(r));
    return r;
}

BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                       DWORD flags, SIZE_T *size)
{
    // size is read for the log but not written, so the variable behind it must already hold a
    // value.
    record("InitializeProcThreadAttributeList(" + std::string(list ? "list" : "NULL") + ", " +
           d(count) + ", " + x(flags) + ", " + (size ? d(*size) : "NULL") + ")");
    return TRUE;
}

BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attr,
                               void *value, SIZE_T size, void *prev_value, SIZE_T *return_size)
{
    // A value of two bytes is logged by its content, as a USHORT; any other size is logged as an
    // address.
    std::string v = value && size == 2 ? x(*(USHORT *)value) : h(value);
    record("UpdateProcThreadAttribute(" + std::string(list ? "list" : "NULL") + ", " + x(flags) +
           ", " + x(attr) + ", " + v + ", " + d(size) + ", " + h(prev_value) + ", " +
           h(return_size) + ")");
    return TRUE;
}

void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST)
{
    record("DeleteProcThreadAttributeList()");
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // Any handle but null counts as signalled at once, whatever the timeout, so tests do not block
    // here.
    DWORD r = handle ? WAIT_OBJECT_0 : WAIT_FAILED;
    record("WaitForSingleObject(" + h(handle) + ", " + x(milliseconds) + ") = " + x(r));
    return r;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD code)
{
    // A null process fails without touching code, and its log line then carries no result.
    record("GetExitCodeProcess(" + h(process) + ")" + (process ? " = " + d(exit_code) : ""));
    if (!process) {
        last_error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    *code = exit_code;
    return TRUE;
}

HANDLE CreateJobObjectA(LPSECURITY_ATTRIBUTES sa, LPCSTR name)
{
    record("CreateJobObjectA(" + h(sa) + ", " + (name ? name : "NULL") + ") = 0x6000");
    return (HANDLE)0x6000;
}

BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info,
                             DWORD info_size)
{
    // The limit flags are read only for the extended class, because the layout behind info depends
    // on the class. Anything else logs "?".
    std::string limits = info_class == JobObjectExtendedLimitInformation && info
                             ? x(((JOBOBJECT_EXTENDED_LIMIT_INFORMATION *)info)
                                     ->BasicLimitInformation.LimitFlags)
                             : "?";
    record("SetInformationJobObject(" + h(job) + ", " + d(info_class) + ", limits=" + limits +
           ", " + d(info_size) + ")");
    return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process)
{
    record("AssignProcessToJobObject(" + h(job) + ", " + h(process) + ")");
    // A null process is the one case that fails. The log line shows the handles but not the
    // result.
    return process != nullptr;
}

/* ---- Shell ---- */

BOOL ShellExecuteExW(SHELLEXECUTEINFOW *sei)
{
    // Copied before the hook, which may write to the caller's record, as the default one does with
    // hProcess.
    shell_call c{sei->cbSize,          sei->fMask,           narrow(sei->lpVerb),
                 narrow(sei->lpFile),  narrow(sei->lpParameters), narrow(sei->lpDirectory),
                 narrow(sei->lpClass), sei->nShow};
    shell_calls.push_back(c);
    BOOL r = shell_execute(sei);
    record("ShellExecuteExW(" + q(sei->lpFile) + ", mask=" + x(sei->fMask) + ") = " + d(r));
    return r;
}

/* ---- Resources and messages ---- */

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    auto it = strings.find(id);
    int r = 0;
    if (it == strings.end()) {
        last_error = ERROR_RESOURCE_NAME_NOT_FOUND;
    } else if (size > 0) {
        // Cuts the text to leave room for the terminator: "launch failed" with size 7 gives
        // "launch" and returns 6. A size of 0 or less writes nothing and returns 0 without setting
        // an error.
        r = std::min((int)it->second.size(), size - 1);
        memcpy(buffer, it->second.data(), r * sizeof(WCHAR));
        buffer[r] = 0;
    }
    record("LoadStringW(" + h(instance) + ", " + d(id) + ", " + d(size) + ") = " + d(r));
    return r;
}

/* The host layer's system text in English (US), the language of every fake run, unless a
 * test put its own in system_messages; an explicit language is taken only when the layer
 * has exactly that table. Every "%1" becomes the first insert. */
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPWSTR buffer, DWORD size, va_list *args)
{
    const WCHAR *insert = nullptr;
    // Only the first insert is read, and only when the flag says args is an array. Otherwise "%1"
    // is replaced by nothing.
    if ((flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) && args)
        insert = (const WCHAR *)((DWORD_PTR *)args)[0];
    WORD lang = language_id ? WORD(language_id) : systexts::english;
    auto scripted = system_messages.find(message_id);
    // Checked in English first, so an unknown code reports a missing message even when the
    // language is unknown too. A scripted text counts as found for codes the layer does not have.
    const char16_t *found = scripted != system_messages.end()
                                ? scripted->second.c_str()
                                : systexts::text(message_id, systexts::english);
    DWORD r = 0;
    if (!found) {
        last_error = ERROR_MR_MID_NOT_FOUND;
    } else if (language_id > 0xffff || !systexts::table(lang)) {
        last_error = ERROR_RESOURCE_LANG_NOT_FOUND;
    } else {
        // A scripted text is used for any language that passed the check above, not just for
        // English.
        std::u16string text = scripted != system_messages.end()
                                  ? scripted->second
                                  : std::u16string(systexts::text(message_id, lang));
        for (size_t at = 0; (at = text.find(u"%1", at)) != std::u16string::npos;) {
            const std::u16string with = insert ? insert : u"";
            text.replace(at, 2, with);
            // Steps over the inserted text. An insert that itself contains "%1" would otherwise be
            // expanded again without end.
            at += with.size();
        }
        // With this flag buffer is really the address of a pointer, and size is not looked at. The
        // block is registered, so LocalFree can release it. It does not go through
        // allocation_fails(), so fail_allocation() has no effect on it.
        if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
            WCHAR *mem = (WCHAR *)track(malloc((text.size() + 1) * sizeof(WCHAR)));
            memcpy(mem, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
            *(WCHAR **)buffer = mem;
            r = text.size();
        } else if (size > text.size()) {
            memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
            r = text.size();
        } else {
            last_error = ERROR_INSUFFICIENT_BUFFER;
        }
    }
    record("FormatMessageW(" + x(flags) + ", " + h(source) + ", " + d(message_id) + ", " +
           d(language_id) + ", " + d(size) + ", insert=" + q(insert) + ") = " + d(r));
    return r;
}

/* ---- C runtime ---- */

WCHAR *_wcsdup(const WCHAR *s)
{
    WCHAR *r = nullptr;
    // A scripted failure returns null and leaves last_error as it was, unlike HeapAlloc. The text
    // must not be null, since wcslen reads it.
    if (!allocation_fails("_wcsdup")) {
        size_t n = wcslen(s) + 1;
        r = (WCHAR *)track(malloc(n * sizeof(WCHAR)));
        memcpy(r, s, n * sizeof(WCHAR));
    }
    record("_wcsdup(" + q(s) + ")" + (r ? "" : " = NULL"));
    return r;
}
