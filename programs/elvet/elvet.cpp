/*
 * elvet: start a program, or open a document in the program associated with it; wait for
 * it when asked and pass its exit code on.
 *
 * The target word is resolved here, right before the start: a Unix name under "/unix" or
 * "/progIDOpen" by translation, any other name by the search. An executable is started
 * directly, the only way in which title, priority, "/b", handle
 * inheritance and architecture take effect; anything else goes to the shell, and when the
 * shell fails, again with each PATHEXT suffix appended. Every path ends the process.
 */
#include <cstring>

#include "elvet.h"

/* The program's name as the first word of its command line. A Windows name holds no
 * double quote, but a name typed here may, and one inside the surrounding quotes would
 * end the first word early and turn the rest of the name into arguments. Under the
 * program-name rule (quotes toggle grouping and are dropped) each one written twice keeps
 * the word whole; the child's argv[0] is taken from the application name in any case. */
static const WCHAR *quote_safe_path(const WCHAR *path)
{
    size_t quotes = 0;
    const WCHAR *p;
    WCHAR *copy, *q;

    for (p = path; *p; p++)
        quotes += *p == '"';
    if (!quotes)
        return path;
    copy = alloc_wchars_or_die(wcslen(path) + quotes + 1, path);
    for (p = path, q = copy; *p; p++) {
        if (*p == '"')
            *q++ = '"';
        *q++ = *p;
    }
    *q = 0;
    return copy;
}

/* The target's own arguments become the parameter string, and the target word the file
 * to start: a Unix name is translated and opened from its own folder, anything else is
 * searched for and, when the search finds nothing, used as typed. */
void resolve_target(const WCHAR *file, WCHAR **args, BOOL unix_mode, BOOL progid_open)
{
    WCHAR *params = build_command_line(args);

    /* The direct start measures and formats the parameters: no string, no start. */
    check_alloc(params, file);
    opts.sei.lpParameters = params;

    if ((unix_mode || progid_open) && file[0] == '/') {
        opts.sei.lpFile = get_dos_filename(file);
        if (!opts.sei.lpDirectory)
            opts.sei.lpDirectory = get_parent_dir(opts.sei.lpFile);
        /* Opened as the desktop would: the shell may show its own error dialogs. */
        opts.sei.fMask &= ~SEE_MASK_FLAG_NO_UI;
    } else {
        WCHAR *fullpath;

        opts.sei.lpFile = search_path(file, &fullpath) ? fullpath : file;
    }
}

static void start_direct(void)
{
    STARTUPINFOEXW si;
    PROCESS_INFORMATION process_information;
    const WCHAR *file;
    WCHAR *commandline;
    size_t len;

    memset(&si, 0, sizeof(si));
    si.StartupInfo.cb = sizeof(si.StartupInfo);
    len = wcslen(opts.sei.lpFile) + 4 + wcslen(opts.sei.lpParameters);

    if (opts.machine) {
        SIZE_T size = 1024;
        LPPROC_THREAD_ATTRIBUTE_LIST list =
            (LPPROC_THREAD_ATTRIBUTE_LIST)alloc_or_die(size, opts.sei.lpFile);

        InitializeProcThreadAttributeList(list, 1, 0, &size);
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &opts.machine,
                                  sizeof(opts.machine), NULL, NULL);
        si.lpAttributeList = list;
        opts.creation_flags |= EXTENDED_STARTUPINFO_PRESENT;
        si.StartupInfo.cb = sizeof(si);
    }

    /* The quoted path, a blank (there even without parameters) and the parameters. */
    file = quote_safe_path(opts.sei.lpFile);
    len += wcslen(file) - wcslen(opts.sei.lpFile);
    commandline = alloc_wchars_or_die(len, opts.sei.lpFile);
    swprintf(commandline, len, u"\"%s\" %s", file, opts.sei.lpParameters);

    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = (WORD)opts.sei.nShow;
    si.StartupInfo.lpTitle = opts.title;

    if (!CreateProcessW(opts.sei.lpFile, commandline, NULL, NULL, opts.cp_inherit,
                        opts.creation_flags, NULL, opts.sei.lpDirectory, &si.StartupInfo,
                        &process_information))
        fatal_string_error(MSG_LAUNCH_FAILED, GetLastError(), opts.sei.lpFile);
    opts.sei.hProcess = process_information.hProcess;
}

/* hInstApp after a failed shell start, with the last error that failure left. Below 26 the
 * shell's codes are the system codes of the same meaning; from 26 on they are the shell's
 * own and would be described as some unrelated system error, so each becomes the system
 * code it stands for. Three of the shell's codes are classes: 8 for any lack of resources,
 * 3 for any fault of a folder, 5 for a program that is there but cannot be run; when the
 * last error is one of the class's members it says what the user has to change, and any
 * other last error is not the shell's reason. */
static DWORD shell_error(HINSTANCE inst_app, DWORD last_error)
{
    DWORD code = (DWORD)(ULONG_PTR)inst_app;

    switch (code) {
    case SE_ERR_OOM:
        if (last_error == ERROR_TOO_MANY_OPEN_FILES || last_error == ERROR_OUTOFMEMORY ||
            last_error == ERROR_NOT_ENOUGH_QUOTA)
            return last_error;
        return code;
    case SE_ERR_PNF:
        if (last_error == ERROR_FILENAME_EXCED_RANGE || last_error == ERROR_DIRECTORY)
            return last_error;
        return code;
    case SE_ERR_ACCESSDENIED:
        if (last_error == ERROR_BAD_EXE_FORMAT || last_error == ERROR_SHARING_VIOLATION ||
            last_error == ERROR_GEN_FAILURE)
            return last_error;
        return code;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
        return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    default:
        return code;
    }
}

static void start_shell(void)
{
    const WCHAR *filename, *ext, *next;
    WCHAR *env, *name;
    DWORD error, size;
    size_t filename_len, extlen;

    if (ShellExecuteExW(&opts.sei))
        return;

    /* The first attempt's error and name are what a failure reports; its last error is
     * read before anything else can change it. */
    error = shell_error(opts.sei.hInstApp, GetLastError());
    filename = opts.sei.lpFile;
    size = GetEnvironmentVariableW(u"PATHEXT", NULL, 0);
    if (!size)
        fatal_string_error(MSG_LAUNCH_FAILED, error, filename);
    env = alloc_wchars_or_die(size, filename);
    /* A terminated list whatever the second read does. */
    env[0] = 0;
    GetEnvironmentVariableW(u"PATHEXT", env, size);
    env[size - 1] = 0;
    filename_len = wcslen(filename);
    /* Room for the name, any one item of the list and the terminator. */
    name = alloc_wchars_or_die(size + filename_len, filename);
    opts.sei.lpFile = name;

    for (ext = env; ext; ext = next) {
        next = next_list_item(ext, &extlen);
        if (!extlen)
            continue;
        memcpy(name, filename, filename_len * sizeof(WCHAR));
        memcpy(name + filename_len, ext, extlen * sizeof(WCHAR));
        name[filename_len + extlen] = 0;
        if (ShellExecuteExW(&opts.sei))
            return;
    }
    fatal_string_error(MSG_LAUNCH_FAILED, error, filename);
}

[[noreturn]] static void exit_or_wait(void)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
    DWORD exitcode = 1; /* what a wait that cannot read the code reports */
    HANDLE hJob;

    if (!(opts.sei.fMask & SEE_MASK_NOCLOSEPROCESS))
        ExitProcess(0);
    /* The shell handed the document to a program that was already running: nothing of
     * ours to wait for, and the document is open. */
    if (!opts.sei.hProcess)
        ExitProcess(0);

    SetConsoleCtrlHandler(NULL, TRUE);
    /* The child ends with us; what it starts itself lives on. */
    hJob = CreateJobObjectA(NULL, NULL);
    memset(&info, 0, sizeof(info));
    info.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &info, sizeof(info));
    AssignProcessToJobObject(hJob, opts.sei.hProcess);
    WaitForSingleObject(opts.sei.hProcess, INFINITE);
    GetExitCodeProcess(opts.sei.hProcess, &exitcode);
    ExitProcess(exitcode);
}

int wmain(int argc, WCHAR **argv, WCHAR **envp)
{
    const WCHAR *file;
    BOOL unix_mode, progid_open;
    DWORD binary_type;
    int args;

    (void)envp;
    args = parse_command_line(argc, argv, &file, &unix_mode, &progid_open);
    resolve_target(file, argv + args, unix_mode, progid_open);
    if (GetBinaryTypeW(opts.sei.lpFile, &binary_type))
        start_direct();
    else
        start_shell();
    exit_or_wait();
}
