/*
 * FindFirstFileW, FindNextFileW, FindClose.
 *
 * Decisions where Windows behaviour cannot carry over:
 * - The last component is matched with the Windows wildcard rules, ignoring case
 *   (wildcard.h); "\\?\unix/..." patterns are raw Unix names, where only '/' separates.
 * - FindFirstFileW reads the folder once at most and keeps the matches; FindNextFileW
 *   hands them out. A folder whose kept listing is current (listing_cache.h) is not read
 *   at all, and a pattern that listing does not match costs one stat of the folder: the
 *   search's "stem.*" probe in a folder without the stem. Matches come from the kept
 *   listing's run of names that begin with the mask's literal start.
 * - A folder that may be searched but not read (mode --x) cannot be listed: it is asked
 *   for the one name a Unix shell would ask it for, the mask when it has no wildcards or
 *   the stem of "stem.*" (which matches the stem alone), and any other mask fails with
 *   ERROR_ACCESS_DENIED. A folder that cannot be read for another reason (no memory, no
 *   descriptor) fails the call with that reason: a failure is never an empty folder.
 * - "." and ".." are listed except in a drive's root, as on Windows. Names that a DOS
 *   name cannot hold are listed in their DOS form (U+F000 + the character).
 */
#include "core/errors.h"
#include "core/guard.h"
#include "core/handles.h"
#include "core/unique_fd.h"
#include "files/files.h"
#include "files/wildcard.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace {

struct find_entry {
    std::string unix_name;
    std::u16string dos_name;
};

struct find_object : host::object {
    host::unique_fd dirfd;
    std::vector<find_entry> entries;
    size_t next = 0;
    find_object() : object(find) {}
};

/* ---- The pattern ---- */

struct find_pattern {
    std::u16string dir_part; /* the folder as written ("." for a bare mask) */
    std::u16string mask;     /* the last component */
};

bool is_letter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/* Splits a pattern into its folder and its mask; FALSE for an empty mask. */
bool split_pattern(std::u16string_view pat, find_pattern &p)
{
    /* "unix" ignores case here as it does when the name is opened. */
    bool unix_form = pat.size() > 8 && pat.compare(0, 4, u"\\\\?\\") == 0 &&
                     host::compare_folded(pat.substr(4, 4), u"unix") == 0 && pat[8] == '/';
    if (unix_form) {
        /* In a raw Unix name only '/' separates (a backslash is part of the name). */
        size_t sep = pat.find_last_of(u'/');
        p.dir_part = pat.substr(0, sep == 8 ? 9 : sep);
        p.mask = pat.substr(sep + 1);
        /* The names are matched in DOS form, where a Unix name's backslash, colon, bar or
         * control character is U+F000 + it; the mask's wildcards stay wildcards. */
        for (char16_t &c : p.mask)
            if (c == '\\' || c == ':' || c == '|' || (c >= 1 && c <= 31))
                c = char16_t(0xf000 + c);
    } else if (size_t sep = pat.find_last_of(u"\\/"); sep != std::u16string_view::npos) {
        p.dir_part = pat.substr(0, sep + 1);
        p.mask = pat.substr(sep + 1);
    } else if (pat.size() >= 2 && pat[1] == ':' && is_letter(pat[0])) {
        p.dir_part = pat.substr(0, 2);
        p.mask = pat.substr(2);
    } else {
        p.dir_part = u".";
        p.mask = pat;
    }
    return !p.mask.empty();
}

/* ---- Matching names ---- */

bool forbidden_byte(unsigned char b)
{
    return b < 32 || b == '"' || b == '*' || b == ':' || b == '<' || b == '>' || b == '?' ||
           b == '\\' || b == '|';
}

/* TRUE when the name surely fails the mask's literal start; decided on the bytes alone
 * while both sides are ASCII, so most entries of a large directory cost a byte test. */
bool quick_reject(const std::u16string &prefix, std::string_view name)
{
    for (size_t k = 0; k < prefix.size(); k++) {
        char16_t p = prefix[k];
        if (p >= 0x80)
            return false;
        if (k >= name.size())
            return true;
        unsigned char b = static_cast<unsigned char>(name[k]);
        if (b >= 0x80)
            return false;
        if (forbidden_byte(b))
            return true; /* its DOS form is U+F000 + b, never an ASCII character */
        char16_t f = (b >= 'A' && b <= 'Z') ? char16_t(b + 32) : char16_t(b);
        if (f != p)
            return true;
    }
    return false;
}

struct match_context {
    const host::wildcard &w;
    bool skip_dots;
    std::vector<find_entry> &out;
};

void collect_match(void *ctx, std::string_view name)
{
    auto &m = *static_cast<match_context *>(ctx);
    if (m.skip_dots && (name == "." || name == ".."))
        return;
    if (quick_reject(m.w.prefix, name))
        return;
    std::u16string dos = host::dos_component(name);
    if (host::match_mask(m.w, dos))
        m.out.push_back(find_entry{std::string(name), std::move(dos)});
}

/* The matches the listing holds; FALSE when it is damaged (and holds none then). */
bool collect_matches(const host::listing &names, const host::wildcard &w, bool skip_dots,
                     std::vector<find_entry> &out)
{
    match_context m{w, skip_dots, out};
    if (names.candidates(w.prefix, collect_match, &m) != host::listing::damaged)
        return true;
    out.clear();
    return false;
}

/* Opens the folder into f.dirfd: ERROR_SUCCESS, or the code of why it cannot be opened.
 * A folder that may be searched but not read is opened for lookups by name only
 * (*listable FALSE). */
DWORD open_folder(find_object &f, const std::string &unix_dir, bool *listable)
{
    *listable = true;
    f.dirfd.reset(host::open_retry(unix_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = errno;
    if (f.dirfd.get() < 0 && err == EACCES) {
        *listable = false;
        f.dirfd.reset(host::open_retry(unix_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        err = EACCES;
    }
    if (f.dirfd.get() >= 0)
        return ERROR_SUCCESS;
    return err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : host::error_from_errno(err);
}

/* The one name that a folder which cannot be listed is asked for: the mask itself when it
 * has no wildcards, its stem when it is the search's "stem.*" probe (which matches the
 * stem alone too), as a Unix shell asks such a folder for a program's name. Empty when
 * the mask needs a listing. */
std::string name_to_ask(std::u16string_view mask, const host::wildcard &w)
{
    if (!w.has_wildcards)
        return host::unix_component(mask);
    if (mask.size() > 2 && mask.substr(mask.size() - 2) == u".*") {
        std::u16string_view stem = mask.substr(0, mask.size() - 2);
        if (std::none_of(stem.begin(), stem.end(), host::is_wild))
            return host::unix_component(stem);
    }
    return std::string();
}

/* The matches in the folder: from its kept listing when that is current (no match there
 * needs no open at all), else from the folder itself. ERROR_SUCCESS, or the code of why
 * they cannot be had. */
DWORD gather_matches(find_object &f, const std::string &unix_dir, const struct stat &st,
                     std::u16string_view mask, bool skip_dots)
{
    host::wildcard w = host::compile_mask(mask);
    auto kept = host::kept_names(st);
    if (kept && !collect_matches(*kept, w, skip_dots, f.entries))
        kept = nullptr;
    if (kept && f.entries.empty())
        return ERROR_SUCCESS;
    bool listable;
    if (DWORD code = open_folder(f, unix_dir, &listable); code != ERROR_SUCCESS)
        return code;
    struct stat now;
    if (fstat(f.dirfd.get(), &now) != 0)
        return host::error_from_errno(errno);
    bool same = now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    if (kept && same)
        return ERROR_SUCCESS;
    f.entries.clear(); /* the name leads elsewhere since the stat: read what was opened */
    std::string exact = listable && w.has_wildcards ? std::string() : name_to_ask(mask, w);
    if (!exact.empty()) {
        /* A plain name as written costs no listing; otherwise the listing finds it
         * ignoring case. */
        struct stat entry;
        if (fstatat(f.dirfd.get(), exact.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            f.entries.push_back(find_entry{exact, host::dos_component(exact)});
            return ERROR_SUCCESS;
        }
    }
    if (!listable) {
        HOST_TRACE("%s may be searched but not read: asked for %s only\n", unix_dir.c_str(),
                   exact.empty() ? "nothing" : exact.c_str());
        return exact.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    /* What is kept for this state of the folder was looked up above already. */
    auto names = same ? host::read_names(f.dirfd.get(), now, unix_dir)
                      : host::directory_names(f.dirfd.get(), unix_dir);
    if (!names)
        return names.code;
    if (!collect_matches(*names.value, w, skip_dots, f.entries)) {
        /* Only a kept file can be damaged: what the folder holds now decides. */
        names = host::read_names(f.dirfd.get(), now, unix_dir);
        if (!names)
            return names.code;
        if (!collect_matches(*names.value, w, skip_dots, f.entries))
            return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

void to_filetime(const struct timespec &ts, FILETIME &ft)
{
    /* 100-ns units since 1601-01-01. */
    unsigned long long t =
        (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ull) * 10000000ull +
        static_cast<unsigned long long>(ts.tv_nsec) / 100;
    ft.dwLowDateTime = DWORD(t);
    ft.dwHighDateTime = DWORD(t >> 32);
}

/* Fills data with the entry's details; FALSE when it is not there (any more). This is
 * also what confirms a name from a kept listing. */
bool fill_find_data(int dirfd, const find_entry &e, WIN32_FIND_DATAW *data)
{
    struct stat st;
    if (fstatat(dirfd, e.unix_name.c_str(), &st, 0) != 0 &&
        fstatat(dirfd, e.unix_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    std::memset(data, 0, sizeof *data);
    bool may_write = faccessat(dirfd, e.unix_name.c_str(), W_OK, AT_EACCESS) == 0;
    data->dwFileAttributes = host::attributes_of(st, may_write, e.unix_name);
    to_filetime(st.st_ctim, data->ftCreationTime);
    to_filetime(st.st_atim, data->ftLastAccessTime);
    to_filetime(st.st_mtim, data->ftLastWriteTime);
    if (!S_ISDIR(st.st_mode)) {
        unsigned long long size = static_cast<unsigned long long>(st.st_size);
        data->nFileSizeHigh = DWORD(size >> 32);
        data->nFileSizeLow = DWORD(size);
    }
    /* A Unix name has at most 255 bytes, so its DOS form fits; stay inside regardless. */
    size_t n = e.dos_name.size() < MAX_PATH - 1 ? e.dos_name.size() : MAX_PATH - 1;
    std::memcpy(data->cFileName, e.dos_name.data(), n * sizeof(WCHAR));
    data->cFileName[n] = 0;
    return true;
}

bool next_entry(find_object &f, WIN32_FIND_DATAW *data)
{
    while (f.next < f.entries.size()) {
        if (fill_find_data(f.dirfd.get(), f.entries[f.next++], data))
            return true;
    }
    return false;
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) try
{
    HOST_TRACE("(%s, %p)\n", debugstr_w(pattern), (void *)data);
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    find_pattern p;
    if (!split_pattern(pattern, p)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    host::result<host::folder> dir = host::dos_folder(p.dir_part);
    if (!dir) {
        SetLastError(dir.code);
        return INVALID_HANDLE_VALUE;
    }
    bool drive_root = dir.value.dos.size() == 3 && dir.value.dos[1] == ':';

    auto f = std::make_unique<find_object>();
    DWORD error = gather_matches(*f, dir.value.unix_name, dir.value.st, p.mask, drive_root);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (!next_entry(*f, data)) {
        HOST_TRACE("no match for %s\n", debugstr_w(pattern));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return host::handle_from(f.release());
}
HOST_GUARD(INVALID_HANDLE_VALUE)

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) try
{
    HOST_TRACE("(%p, %p)\n", find, (void *)data);
    auto f = host::object_of<find_object>(find, host::object::find);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!next_entry(*f, data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}
HOST_GUARD(FALSE)

BOOL FindClose(HANDLE find) try
{
    HOST_TRACE("(%p)\n", find);
    if (!host::object_of(find, host::object::find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(find);
}
HOST_GUARD(FALSE)
