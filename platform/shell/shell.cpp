/*
 * shell32: ShellExecuteExW, the verb "open" (or none), on the freedesktop conventions.
 *
 * What a name opens with, in this order:
 *  1. SEE_MASK_CLASSNAME: lpClass is a desktop entry id (with or without ".desktop"); that
 *     application opens lpFile.
 *  2. A URL (a scheme of two or more characters, the first a letter, before ':'; so "C:x"
 *     is a drive path) opens with the scheme's handler, the URL passed unchanged. A file:
 *     URL without a handler of its own opens as the file it names.
 *  3. A name that exists, relative names taken against lpDirectory (else the current
 *     directory): an executable (GetBinaryTypeW's rule) starts like CreateProcessW with
 *     lpParameters as its arguments; a folder or a document opens with the default
 *     application for its content type.
 *  4. A bare name that does not exist is looked for in lpDirectory (else the current
 *     directory) and along PATH, as written and, when it has no suffix of its own, with
 *     each PATHEXT suffix; an executable found starts as in 3.
 *  5. Anything else fails: SE_ERR_FNF, or SE_ERR_PNF when the folder it names is missing.
 *
 * Associations, content types and desktop entries are GIO's (shell_gio.h), loaded only
 * when a case needs them. Nothing here builds a command line for /bin/sh: a name reaches
 * the application as one argv entry, whatever characters it holds.
 *
 * Where Windows behaviour cannot carry over:
 *  - The application is started with G_SPAWN_DO_NOT_REAP_CHILD, so the pid GIO reports is
 *    the application's own and stays ours to wait for; with SEE_MASK_NOCLOSEPROCESS it
 *    becomes hProcess. An entry with DBusActivatable=true is started through its Exec line
 *    instead of over D-Bus, so there is always a process (and elvet may exit at once
 *    without the request being lost). When GIO starts no process, hProcess stays null.
 *  - lpDirectory becomes the application's working directory (checked before the start,
 *    set by a child-setup function that only calls chdir and gives back the signal
 *    dispositions elvet inherited).
 *  - Another verb than "open" fails with SE_ERR_NOASSOC and ERROR_NO_ASSOCIATION, as
 *    Windows does for a verb that a file type does not register.
 *  - nShow reaches the application's first window as a direct start's show state does
 *    (desktop/window_state.h), the window helper given the pid the launch reports; an
 *    executable gets it through its start. hwnd, hotkeys and icons have no meaning here.
 *  - On success hInstApp is 42: Windows only promises a value above 32. On failure it is
 *    the SE_ERR_* code and the last error the system code it stands for (SE_ERR_NOASSOC:
 *    ERROR_NO_ASSOCIATION); what has no application is named in a warn line. A URL scheme
 *    or an application id is named once per process: the caller's retry with each PATHEXT
 *    suffix asks about the same one again.
 *  - GLib ends the process on a fatal error (it cannot start a thread under a process
 *    limit, or make a pipe with too many files open), and cannot survive a failed small
 *    allocation at all; shell_gio turns the one into a failed call and keeps the other from
 *    happening, and the start fails with SE_ERR_OOM, the shell's code for a lack of
 *    resources, and the last error the reason (ERROR_TOO_MANY_OPEN_FILES,
 *    ERROR_NOT_ENOUGH_MEMORY, else ERROR_NOT_ENOUGH_QUOTA).
 *  - A launch that GLib refuses keeps the code of its cause (a fork under a process limit
 *    1816, a command line over the limit 206, ...). "No application" from GIO while the
 *    process has no descriptor left is too many open files: GIO could not read the
 *    desktop's entries, and does not say so.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quor/debug.h>

#include "core/guard.h"
#include "desktop/window_state.h"
#include "files/names.h"
#include "files/wildcard.h"
#include "launch/launch.h"
#include "process/child_setup.h"
#include "process/cmdline.h"
#include "process/process.h"
#include "process/start_error.h"
#include "text/text.h"
#include "shell/shell_gio.h"

QUOR_DEFAULT_DEBUG_CHANNEL(shell);

namespace {

struct outcome {
    UINT se;   /* hInstApp: SE_ERR_* on failure */
    DWORD err; /* the last error */
};

constexpr outcome ok{42, ERROR_SUCCESS};
constexpr outcome not_found{SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
constexpr outcome path_not_found{SE_ERR_PNF, ERROR_PATH_NOT_FOUND};
constexpr outcome access_denied{SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED};
constexpr outcome no_association{SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
/* GLib ended a call on a fatal error (it could not start a thread or make a pipe): a lack
 * of resources, the last error the one its message gave. */
outcome gio_fatal() { return {SE_ERR_OOM, host::gio_failure()}; }

bool failed(const outcome &o) { return o.err != ERROR_SUCCESS; }

/* The shell's code for a system error: the SE_ERR_* values are the system codes of the
 * same meaning; a process limit or too many open files is a lack of resources as much as
 * memory is, and a name over the limit a fault of the path as a missing folder is; what has
 * no SE_ERR_* of its own is reported as access denied (the program exists but cannot be
 * run), with the system's code kept as the last error. */
outcome from_error(DWORD err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND: return not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return {SE_ERR_PNF, err};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_QUOTA: return {SE_ERR_OOM, err};
    default: return {SE_ERR_ACCESSDENIED, err};
    }
}

/* The errno a GLib message ends in, as g_strerror words it ("Failed to fork (Resource
 * temporarily unavailable)", "Too many open files"); 0 when it names none. GLib puts the
 * reason into the text only; the process keeps the C locale, so it is in English. */
int errno_in_text(const char *text)
{
    static const int known[] = {EAGAIN, ENOMEM, EMFILE, ENFILE, E2BIG, ENAMETOOLONG, ENOEXEC,
                                EACCES, EPERM, ENOENT, ENOTDIR, ELOOP, ETXTBSY, EISDIR, EIO};
    std::string_view t(text ? text : "");
    if (!t.empty() && t.back() == ')')
        t.remove_suffix(1);
    for (int err : known) {
        const char *desc = strerrordesc_np(err);
        if (desc && t.size() >= strlen(desc) && t.substr(t.size() - strlen(desc)) == desc)
            return err;
    }
    return 0;
}

/* What a start through GIO reports, as the shell's codes: each spawn error the code of the
 * errno it stands for (GLib makes one of each of exec's), a fork or any other failure by
 * the reason its text names. */
outcome from_gerror(const host::gio_table &g, const GError *error)
{
    if (!error)
        return {SE_ERR_ACCESSDENIED, ERROR_GEN_FAILURE};
    if (error->domain == g.g_spawn_error_quark()) {
        static const struct {
            int code, err;
        } spawn_errors[] = {
            {G_SPAWN_ERROR_ACCES, EACCES},   {G_SPAWN_ERROR_PERM, EPERM},
            {G_SPAWN_ERROR_TOO_BIG, E2BIG},  {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
            {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG}, {G_SPAWN_ERROR_NOENT, ENOENT},
            {G_SPAWN_ERROR_NOMEM, ENOMEM},   {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
            {G_SPAWN_ERROR_LOOP, ELOOP},     {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
            {G_SPAWN_ERROR_IO, EIO},         {G_SPAWN_ERROR_NFILE, ENFILE},
            {G_SPAWN_ERROR_MFILE, EMFILE},   {G_SPAWN_ERROR_INVAL, EINVAL},
            {G_SPAWN_ERROR_ISDIR, EISDIR},   {G_SPAWN_ERROR_LIBBAD, ENOEXEC},
        };
        for (const auto &e : spawn_errors)
            if (error->code == e.code)
                return from_error(host::error_from_create_errno(e.err));
        if (error->code == G_SPAWN_ERROR_CHDIR)
            return {SE_ERR_PNF, ERROR_DIRECTORY};
        /* A fork that failed is short of something: the text says what, else memory. */
        if (error->code == G_SPAWN_ERROR_FORK) {
            int err = errno_in_text(error->message);
            return from_error(host::error_from_create_errno(err ? err : ENOMEM));
        }
    } else if (error->domain == g.g_io_error_quark()) {
        switch (error->code) {
        case G_IO_ERROR_NOT_FOUND: return not_found;
        case G_IO_ERROR_NOT_DIRECTORY: return path_not_found;
        case G_IO_ERROR_FILENAME_TOO_LONG: return from_error(ERROR_FILENAME_EXCED_RANGE);
        case G_IO_ERROR_PERMISSION_DENIED: return access_denied;
        case G_IO_ERROR_TOO_MANY_OPEN_FILES: return from_error(ERROR_TOO_MANY_OPEN_FILES);
        default: break;
        }
    }
    /* Any other domain (a pipe GLib could not make is a plain errno text): the reason in
     * the text, else one the system cannot name. */
    int err = errno_in_text(error->message);
    return from_error(err ? host::error_from_create_errno(err) : ERROR_GEN_FAILURE);
}

bool is_open_verb(LPCWSTR verb)
{
    return !verb || !*verb || host::compare_folded(verb, u"open") == 0;
}

bool is_ascii_letter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* The URL scheme of a name (RFC 3986 characters, at least two of them, so that a drive
 * letter is never one), or empty. */
std::u16string url_scheme(std::u16string_view name)
{
    size_t colon = name.find(u':');
    if (colon == std::u16string_view::npos || colon < 2 || !is_ascii_letter(name[0]))
        return {};
    for (size_t k = 1; k < colon; k++) {
        char16_t c = name[k];
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return std::u16string(name.substr(0, colon));
}

bool is_relative(std::u16string_view name)
{
    if (name.empty() || name[0] == '\\' || name[0] == '/')
        return false;
    return !(name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0]));
}

bool is_bare(std::u16string_view name)
{
    return name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

/* A name as the Windows side sees it, full, and the Unix name it stands for. */
struct resolved {
    std::u16string dos;
    std::string unix_name;
};

/* GetFullPathNameW first, so relative, root-relative and "/"-written names resolve as on
 * Windows; then the drive table. ERROR_SUCCESS, or why the name has no Unix name. */
DWORD resolve(std::u16string_view name, resolved &out)
{
    host::result<std::string> unix_name = host::unix_name_of(name, &out.dos);
    if (!unix_name)
        return unix_name.code;
    out.unix_name = std::move(unix_name.value);
    return ERROR_SUCCESS;
}

/* name taken against the directory dir (a DOS name, or empty for the current one). */
DWORD resolve_in(std::u16string_view dir, std::u16string_view name, resolved &out)
{
    if (dir.empty() || !is_relative(name))
        return resolve(name, out);
    std::u16string joined(dir);
    if (joined.back() != '\\' && joined.back() != '/')
        joined += u'\\';
    joined += name;
    return resolve(joined, out);
}

bool is_executable(const resolved &r)
{
    DWORD type;
    return GetBinaryTypeW(r.dos.c_str(), &type) != 0;
}

/* ---- Executables ---- */

outcome start_executable(SHELLEXECUTEINFOW *info, const resolved &exe, const std::string &dir)
{
    std::vector<std::string> argv{exe.unix_name};
    if (info->lpParameters && *info->lpParameters) {
        /* The parameters are what follows the program's name on its command line: split
         * them behind a stand-in first word, whose rules differ from the other words'. */
        std::u16string line = u"x ";
        line += info->lpParameters;
        std::vector<std::u16string> words = host::split_command_line(line);
        for (size_t k = 1; k < words.size(); k++)
            argv.push_back(host::utf16_to_utf8(words[k]));
    }
    HOST_TRACE("starting %s\n", debugstr_w(exe.dos.c_str()));
    /* SEE_MASK_NO_CONSOLE: the program shares the caller's console. */
    DWORD flags = (info->fMask & SEE_MASK_NO_CONSOLE) ? 0 : CREATE_NEW_CONSOLE;
    host::result<HANDLE> process = host::start_process(exe.unix_name, argv, dir, flags, info->nShow);
    if (!process)
        return from_error(process.code);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process.value;
    else
        CloseHandle(process.value);
    return ok;
}

/* ---- A bare name along PATH ---- */

/* Calls visit with each item of a semicolon list, empty ones skipped, until it returns
 * true; true when one did. */
template <class Visit> bool for_each_item(std::u16string_view list, Visit visit)
{
    for (;;) {
        size_t end = list.find(u';');
        std::u16string_view item = list.substr(0, end);
        if (!item.empty() && visit(item))
            return true;
        if (end == std::u16string_view::npos)
            return false;
        list.remove_prefix(end + 1);
    }
}

/* The whole value of an environment variable; empty when it is not set. */
std::u16string variable(const char16_t *name)
{
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (!size)
        return {};
    std::u16string value(size, u'\0');
    DWORD len = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(len < size ? len : 0);
    return value;
}

/* A suffix of its own is a dot anywhere in the name, as the launcher's search has it. */
bool has_suffix(std::u16string_view name) { return name.find(u'.') != std::u16string_view::npos; }

std::u16string folded(std::u16string_view name)
{
    std::u16string out(name);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = host::fold_case_at(name, i);
    return out;
}

/* The entries of dir (a DOS folder; empty: the current one) that match mask, folded: one
 * listing, whatever the number of suffixes tried against it. */
std::unordered_set<std::u16string> listing(std::u16string_view dir, std::u16string_view mask)
{
    std::u16string pattern(dir);
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/')
        pattern += u'\\';
    pattern += mask;
    std::unordered_set<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(folded(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

/* The candidate name in dir, when it is an executable. */
bool executable_in(std::u16string_view dir, std::u16string_view candidate, resolved &found)
{
    struct stat st;
    if (resolve_in(dir, candidate, found) != ERROR_SUCCESS || stat(found.unix_name.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || !is_executable(found))
        return false;
    HOST_TRACE("found %s\n", debugstr_w(found.dos.c_str()));
    return true;
}

/* The name as written, then with each suffix, in one folder. A name without wildcard
 * characters is checked against one listing of the names it begins; one with them (they
 * would widen the mask) by a lookup per candidate. */
bool search_folder(std::u16string_view dir, std::u16string_view name,
                   std::u16string_view suffixes, resolved &found)
{
    bool by_listing = std::none_of(name.begin(), name.end(), host::is_wild);
    std::unordered_set<std::u16string> present;
    if (by_listing) {
        present = listing(dir, suffixes.empty() ? std::u16string(name)
                                                : std::u16string(name) + u'*');
        if (present.empty())
            return false;
    }
    std::u16string candidate(name);
    auto try_candidate = [&](std::u16string_view suffix) {
        candidate.resize(name.size());
        candidate += suffix;
        if (by_listing && !present.count(folded(candidate)))
            return false;
        return executable_in(dir, candidate, found);
    };
    return try_candidate(u"") || for_each_item(suffixes, try_candidate);
}

/* A bare name that does not exist as written: the base folder, then each PATH folder,
 * one pass. The PATHEXT suffixes are tried only when the name has none of its own, so
 * that a caller retrying with each suffix in turn pays one pass per suffix. */
bool search_executable(std::u16string_view name, std::u16string_view base, resolved &found)
{
    std::u16string suffixes = has_suffix(name) ? std::u16string() : variable(u"PATHEXT");
    if (search_folder(base, name, suffixes, found))
        return true;
    return for_each_item(variable(u"PATH"), [&](std::u16string_view dir) {
        return search_folder(dir, name, suffixes, found);
    });
}

/* ---- Applications through GIO ---- */

struct launch_record {
    GPid pid = 0;
    int count = 0;
};

void on_launched(GDesktopAppInfo *, GPid pid, gpointer data)
{
    auto *rec = static_cast<launch_record *>(data);
    if (!rec->count++)
        rec->pid = pid;
    HOST_TRACE("pid %d\n", static_cast<int>(pid));
}

/* Runs in the child between fork and exec (async-signal-safe calls only): gives back the
 * signal dispositions elvet itself inherited (not the SIGPIPE it ignores for itself, nor
 * a CTRL+C it ignores while waiting), and enters the working directory when one is given
 * (null: none). The directory was checked before the start. */
void child_setup(gpointer dir)
{
    host::restore_dispositions(host::dispositions_to_reset(), host::inherited_ignored_signals());
    if (dir && chdir(static_cast<const char *>(dir)) != 0)
        _exit(127);
}

bool is_desktop_app(const host::gio_table &g, gpointer app)
{
    return app && g.g_type_check_instance_is_a(static_cast<GTypeInstance *>(app),
                                               g.g_desktop_app_info_get_type());
}

/* A D-Bus activated entry started through its own Exec line, so that there is a process
 * to hand back; the entry itself when it cannot be rebuilt. Takes over app's reference. */
GDesktopAppInfo *without_dbus(const host::gio_table &g, GDesktopAppInfo *app)
{
    if (!g.g_desktop_app_info_get_boolean(app, "DBusActivatable"))
        return app;
    const char *file = g.g_desktop_app_info_get_filename(app);
    if (!file)
        return app;
    GKeyFile *keys = g.g_key_file_new();
    GDesktopAppInfo *rebuilt = nullptr;
    if (g.g_key_file_load_from_file(keys, file, G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
        g.g_key_file_set_boolean(keys, "Desktop Entry", "DBusActivatable", FALSE);
        rebuilt = g.g_desktop_app_info_new_from_keyfile(keys);
    }
    g.g_key_file_free(keys);
    if (!rebuilt) {
        WARN("cannot start %s through its Exec line\n", file);
        return app;
    }
    HOST_TRACE("starting D-Bus activated %s through its Exec line\n", file);
    g.g_object_unref(app);
    return rebuilt;
}

/* Starts app (whose reference this takes) with uri, or with nothing when uri is null. */
outcome launch(const host::gio_table &g, SHELLEXECUTEINFOW *info, GAppInfo *app,
               const char *uri, const std::string &dir)
{
    if (!is_desktop_app(g, app)) {
        if (app)
            g.g_object_unref(app);
        return no_association;
    }
    HOST_TRACE("application %s\n", g.g_app_info_get_id(app) ? g.g_app_info_get_id(app) : "?");
    GDesktopAppInfo *desktop = without_dbus(g, reinterpret_cast<GDesktopAppInfo *>(app));
    GList *uris = uri ? g.g_list_append(nullptr, const_cast<char *>(uri)) : nullptr;
    launch_record rec;
    GError *error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                          G_SPAWN_CHILD_INHERITS_STDIN);
    gboolean started = g.g_desktop_app_info_launch_uris_as_manager(
        desktop, uris, nullptr, flags, child_setup,
        dir.empty() ? nullptr : const_cast<char *>(dir.c_str()), on_launched, &rec, &error);
    g.g_list_free(uris);
    g.g_object_unref(desktop);
    if (!started) {
        HOST_TRACE("launch failed: %s\n", error && error->message ? error->message : "?");
        outcome why = from_gerror(g, error);
        if (error)
            g.g_error_free(error);
        return why;
    }
    if (rec.pid > 0)
        host::request_program_window_state(rec.pid, -1, info->nShow);
    if (rec.pid > 0 && (info->fMask & SEE_MASK_NOCLOSEPROCESS))
        info->hProcess = host::process_handle_for_pid(rec.pid).value; /* null when it fails */
    return ok;
}

/* GIO is not there: a broken installation (a warn line said so when it was loaded), or a
 * fatal GLib message ended an earlier call and GLib cannot be entered again. */
outcome without_gio() { return host::gio_failed() ? gio_fatal() : no_association; }

/* Could this process open two more descriptors? GIO answers "no application" when it
 * could not read the desktop's entries for want of descriptors, and says nothing of it. */
bool descriptors_left()
{
    int fds[2] = {-1, -1};
    bool ok = true;
    for (int &fd : fds)
        if (ok && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
            ok = !(errno == EMFILE || errno == ENFILE);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    return ok;
}

/* GIO found no application: none is associated, unless the search itself was starved. */
bool starved() { return host::gio_failed() || !descriptors_left(); }
outcome no_application()
{
    if (host::gio_failed())
        return gio_fatal();
    return descriptors_left() ? no_association : from_error(ERROR_TOO_MANY_OPEN_FILES);
}

/* The application a desktop entry id names: "org.example.Viewer" or with ".desktop". */
GAppInfo *app_by_id(const host::gio_table &g, LPCWSTR id)
{
    std::string name = host::utf16_to_utf8(id);
    if (name.size() < 8 || name.compare(name.size() - 8, 8, ".desktop") != 0)
        name += ".desktop";
    GAppInfo *app = reinterpret_cast<GAppInfo *>(g.g_desktop_app_info_new(name.c_str()));
    static std::atomic<bool> told;
    if (!app && !starved() && !told.exchange(true))
        WARN("no application %s\n", name.c_str());
    return app;
}

outcome open_file(const host::gio_table &g, SHELLEXECUTEINFOW *info, GFile *file,
                  const std::string &dir)
{
    GError *error = nullptr;
    GFileInfo *fi = g.g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (!fi) {
        /* The file was there a moment ago: it went away, or cannot be read. */
        HOST_TRACE("no content type: %s\n", error && error->message ? error->message : "?");
        outcome why = error ? from_gerror(g, error) : not_found;
        if (error)
            g.g_error_free(error);
        return why;
    }
    const char *type = g.g_file_info_get_content_type(fi);
    HOST_TRACE("content type %s\n", type ? type : "(none)");
    GAppInfo *app = type ? g.g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (!app && !starved())
        WARN("no application for the content type %s\n", type ? type : "(none)");
    g.g_object_unref(fi);
    if (!app)
        return no_application();
    char *uri = g.g_file_get_uri(file);
    outcome result = launch(g, info, app, uri, dir);
    g.g_free(uri);
    return result;
}

/* Is the folder that would hold name missing? */
bool parent_missing(const std::string &name)
{
    size_t slash = name.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    struct stat st;
    return stat(name.substr(0, slash).c_str(), &st) != 0;
}

/* The default application for a URL scheme, only one that takes URIs: one that takes
 * file names (%f) would be started without the URL, which GIO drops silently. */
GAppInfo *app_for_scheme(const host::gio_table &g, const std::string &scheme)
{
    std::string type = "x-scheme-handler/" + scheme;
    HOST_TRACE("URL scheme %s\n", type.c_str());
    GAppInfo *app = g.g_app_info_get_default_for_type(type.c_str(), TRUE);
    if (app)
        return app;
    app = g.g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (app && !g.g_app_info_supports_uris(app)) {
        g.g_object_unref(app);
        app = nullptr;
    }
    return app;
}

/* A file: URL without a handler of its own is the file it names. */
outcome open_file_url(const host::gio_table &g, SHELLEXECUTEINFOW *info, const std::string &url,
                      const std::string &dir)
{
    GFile *file = g.g_file_new_for_uri(url.c_str());
    char *path = g.g_file_get_path(file);
    struct stat st;
    outcome result = not_found;
    if (path && stat(path, &st) == 0)
        result = open_file(g, info, file, dir);
    g.g_free(path);
    g.g_object_unref(file);
    return result;
}

/* ---- The rules, in the order they are tried ---- */

/* What one call works with: the name as given and the working folder (both names empty:
 * the caller's). */
struct request {
    SHELLEXECUTEINFOW *info;
    std::u16string file;
    resolved dir;
};

/* A working folder that cannot be one. The shell's code is the same for every fault of a
 * folder; the last error says which, since the user's remedy differs. */
outcome bad_folder(DWORD err) { return {SE_ERR_PNF, err}; }

/* The working folder first: every way of starting needs it to be real. */
outcome working_folder(LPCWSTR name, resolved &dir)
{
    if (!name || !*name)
        return ok;
    if (DWORD unmapped = resolve(name, dir)) {
        HOST_TRACE("directory %s has no Unix name\n", debugstr_w(name));
        return bad_folder(unmapped == ERROR_FILENAME_EXCED_RANGE ? ERROR_FILENAME_EXCED_RANGE
                                                                 : ERROR_DIRECTORY);
    }
    struct stat st;
    if (stat(dir.unix_name.c_str(), &st) != 0) {
        int why = errno;
        HOST_TRACE("directory %s: %s\n", debugstr_w(name), strerror(why));
        if (why == ENAMETOOLONG)
            return bad_folder(ERROR_FILENAME_EXCED_RANGE);
        /* A folder on the way that the user may not search hides what lies below. */
        if (why == EACCES)
            return access_denied;
        return bad_folder(ERROR_DIRECTORY);
    }
    if (!S_ISDIR(st.st_mode)) {
        HOST_TRACE("directory %s is not a folder\n", debugstr_w(name));
        return bad_folder(ERROR_DIRECTORY);
    }
    if (access(dir.unix_name.c_str(), X_OK) != 0)
        return access_denied;
    return ok;
}

/* The URI of an existing file named by rq.file, for an application named by its id. */
outcome file_uri(const host::gio_table &g, const request &rq, std::string &uri)
{
    resolved target;
    if (DWORD unmapped = resolve_in(rq.dir.dos, rq.file, target))
        return unmapped == ERROR_PATH_NOT_FOUND ? path_not_found : not_found;
    struct stat st;
    if (stat(target.unix_name.c_str(), &st) != 0)
        return errno == EACCES         ? access_denied
               : errno == ENOTDIR      ? path_not_found
               : errno == ENAMETOOLONG ? from_error(ERROR_FILENAME_EXCED_RANGE)
                                       : not_found;
    GFile *gf = g.g_file_new_for_path(target.unix_name.c_str());
    char *text = g.g_file_get_uri(gf);
    uri = text ? text : "";
    g.g_free(text);
    g.g_object_unref(gf);
    return ok;
}

/* 1. SEE_MASK_CLASSNAME: the application by its desktop entry id opens the file, the
 * URL as it is, or nothing when no file is given. */
outcome open_with_class(const request &rq)
{
    const host::gio_table *g = host::gio();
    if (!g)
        return without_gio();
    GAppInfo *app = app_by_id(*g, rq.info->lpClass);
    if (!app)
        return no_application();
    std::string uri;
    if (!url_scheme(rq.file).empty()) {
        uri = host::utf16_to_utf8(rq.file);
    } else if (!rq.file.empty()) {
        outcome why = file_uri(*g, rq, uri);
        if (failed(why)) {
            g->g_object_unref(app);
            return why;
        }
    }
    return launch(*g, rq.info, app, rq.file.empty() ? nullptr : uri.c_str(), rq.dir.unix_name);
}

/* 2. A URL opens with its scheme's default application. */
outcome open_url(const request &rq, const std::u16string &scheme)
{
    const host::gio_table *g = host::gio();
    if (!g)
        return without_gio();
    std::string url = host::utf16_to_utf8(rq.file), name = host::utf16_to_utf8(scheme);
    if (GAppInfo *app = app_for_scheme(*g, name))
        return launch(*g, rq.info, app, url.c_str(), rq.dir.unix_name);
    if (host::compare_folded(scheme, u"file") == 0)
        return open_file_url(*g, rq.info, url, rq.dir.unix_name);
    static std::atomic<bool> told;
    if (!starved() && !told.exchange(true))
        WARN("no application for the URL scheme %s\n", name.c_str());
    return no_application();
}

/* Where the name leads, relative names taken against the working folder. */
struct lookup {
    resolved target;
    bool mapped = false; /* it has a Unix name (else unmapped says why not) */
    DWORD unmapped = ERROR_SUCCESS;
    int error = 0;       /* why stat failed, when it did */
    struct stat st {};
};

lookup look_up(const request &rq)
{
    lookup l;
    l.unmapped = resolve_in(rq.dir.dos, rq.file, l.target);
    l.mapped = l.unmapped == ERROR_SUCCESS;
    if (l.mapped && stat(l.target.unix_name.c_str(), &l.st) != 0)
        l.error = errno;
    return l;
}

bool exists(const lookup &l) { return l.mapped && !l.error; }

/* 3. A name that exists: an executable starts, anything else opens with the default
 * application for its content type. */
outcome open_existing(const request &rq, const lookup &l)
{
    HOST_TRACE("%s is %s\n", debugstr_w(rq.file.c_str()), l.target.unix_name.c_str());
    if (S_ISREG(l.st.st_mode) && is_executable(l.target))
        return start_executable(rq.info, l.target, rq.dir.unix_name);
    const host::gio_table *g = host::gio();
    if (!g)
        return without_gio();
    GFile *gf = g->g_file_new_for_path(l.target.unix_name.c_str());
    outcome result = open_file(*g, rq.info, gf, rq.dir.unix_name);
    g->g_object_unref(gf);
    return result;
}

/* 5. Nothing to open: which part of the name is missing. */
outcome why_missing(const request &rq, const lookup &l)
{
    HOST_TRACE("%s not found\n", debugstr_w(rq.file.c_str()));
    if (!l.mapped)
        return l.unmapped == ERROR_PATH_NOT_FOUND ? path_not_found : not_found;
    /* A name the system cannot take is too long, whether or not its folders exist (a
     * current folder deeper than the limit makes every relative name one). */
    if (l.error == ENAMETOOLONG)
        return from_error(ERROR_FILENAME_EXCED_RANGE);
    if (l.error == ENOTDIR || parent_missing(l.target.unix_name))
        return path_not_found;
    return not_found;
}

outcome shell_execute(SHELLEXECUTEINFOW *info)
{
    if (!is_open_verb(info->lpVerb)) {
        HOST_TRACE("verb %s is not supported\n", debugstr_w(info->lpVerb));
        return no_association;
    }
    request rq{info, info->lpFile ? info->lpFile : u"", {}};
    outcome why = working_folder(info->lpDirectory, rq.dir);
    if (failed(why))
        return why;

    if ((info->fMask & SEE_MASK_CLASSNAME) && info->lpClass && *info->lpClass)
        return open_with_class(rq);
    if (rq.file.empty())
        return not_found;
    std::u16string scheme = url_scheme(rq.file);
    if (!scheme.empty())
        return open_url(rq, scheme);
    lookup l = look_up(rq);
    if (exists(l))
        return open_existing(rq, l);
    if (l.error == EACCES)
        return access_denied;
    resolved found;
    if (is_bare(rq.file) && search_executable(rq.file, rq.dir.dos, found))
        return start_executable(info, found, rq.dir.unix_name);
    return why_missing(rq, l);
}

} // namespace

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info) try {
    if (!info || info->cbSize != sizeof(*info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HOST_TRACE("verb %s file %s parameters %s directory %s class %s mask %#lx\n",
               debugstr_w(info->lpVerb), debugstr_w(info->lpFile),
               debugstr_w(info->lpParameters), debugstr_w(info->lpDirectory),
               debugstr_w((info->fMask & SEE_MASK_CLASSNAME) ? info->lpClass : nullptr),
               static_cast<unsigned long>(info->fMask));
    info->hProcess = nullptr;
    /* What an allocation failure leaves, as the guard's ERROR_NOT_ENOUGH_MEMORY says. */
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(SE_ERR_OOM));
    bool gio_was_failed = host::gio_failed();
    outcome result = shell_execute(info);
    /* GLib ended one of its calls on a fatal error: whatever that call's caller made of
     * the zero it got, the start failed for want of resources. */
    if (!gio_was_failed && host::gio_failed())
        result = gio_fatal();
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(result.se));
    if (failed(result)) {
        HOST_TRACE("failed: hInstApp %u error %lu\n", result.se,
                   static_cast<unsigned long>(result.err));
        SetLastError(result.err);
        return FALSE;
    }
    return TRUE;
}
HOST_GUARD(FALSE)
