/*
 * ShellExecuteExW on a hermetic desktop (tests/support/hermetic_desktop.h) with the
 * appstub application. GIO reads its environment once per process, so every case runs in
 * a forked child that sets the desktop's environment, calls ShellExecuteExW, waits for
 * the started process when asked and reports back through a pipe.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text/text.h"
#include "debug_internal.h"
#include "testing_seam.h"
#include "support/hermetic_desktop.h"

namespace {

// What one call of Shell::run should do. Empty strings stand for an absent value: run() passes a
// null pointer for an empty verb, parameters or directory, and sets the class flag only when klass
// has text.
struct request {
    std::u16string file, parameters, directory, verb = u"open", klass;
    bool wait = false;
    std::string cwd;             /* the caller's working directory (empty: the test's) */
    std::string path;            /* PATH for the call (empty: unchanged) */
    std::string pathext;         /* PATHEXT for the call (empty: unchanged) */
    std::string exit_code = "0"; /* what appstub exits with */
};

// Travels from the child to the parent as raw bytes through the pipe, so it may hold only plain
// values, no strings or pointers. For the same reason has_process is a flag: the handle itself
// means nothing in the parent.
struct reply {
    int called = 0; /* 1 once the child reported */
    BOOL result = FALSE;
    unsigned inst = 0;
    DWORD error = 0;
    int has_process = 0;
    DWORD exit_code = 0;
};

/* A DOS name for an absolute Unix name through Z:, which maps the root. */
std::u16string dos(const std::string &unix_name)
{
    // For example, "/tmp/a.txt" becomes "Z:\tmp\a.txt". Every slash is turned, so the name must be
    // absolute for the result to be rooted on the drive.
    std::u16string name = u"Z:" + host::utf8_to_utf16(unix_name);
    for (char16_t &c : name)
        if (c == '/')
            c = '\\';
    return name;
}

// Adds the forked call to the desktop fixture. run() returns only after the child has ended, so a
// test can look at the reply and then at the log that appstub wrote.
class Shell : public quortest::desktop_case {
protected:
    reply run(const request &r)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // A call or application that hangs ends the child by a signal. The parent's waitpid
            // then returns, and the check for a normal exit fails instead of the whole test run
            // standing still.
            alarm(60);
            desktop.apply();
            setenv("APPSTUB_LOG", log.c_str(), 1);
            setenv("APPSTUB_EXIT", r.exit_code.c_str(), 1);
            // Set after desktop.apply(), so that the request has the last word on PATH and
            // PATHEXT.
            if (!r.path.empty())
                setenv("PATH", r.path.c_str(), 1);
            if (!r.pathext.empty())
                setenv("PATHEXT", r.pathext.c_str(), 1);
            if (!r.cwd.empty() && chdir(r.cwd.c_str()) != 0)
                _exit(3);
            // Has to follow the last setenv and come before ShellExecuteExW, so that the host
            // layer's view of the environment includes the changes made above.
            host::testing_reload_environment();
            SHELLEXECUTEINFOW sei = {};
            sei.cbSize = sizeof sei;
            // No error box may wait for a user in a test, and the call must finish its work before
            // it returns, since this process exits soon after.
            sei.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
            if (r.wait)
                sei.fMask |= SEE_MASK_NOCLOSEPROCESS;
            if (!r.klass.empty()) {
                // lpClass counts only when this flag is set. Like the pointers below, it borrows
                // its text from the request, which outlives the call.
                sei.fMask |= SEE_MASK_CLASSNAME;
                sei.lpClass = r.klass.c_str();
            }
            sei.lpVerb = r.verb.empty() ? nullptr : r.verb.c_str();
            sei.lpFile = r.file.c_str();
            sei.lpParameters = r.parameters.empty() ? nullptr : r.parameters.c_str();
            sei.lpDirectory = r.directory.empty() ? nullptr : r.directory.c_str();
            sei.nShow = SW_SHOWNORMAL;
            reply out;
            out.called = 1;
            out.result = ShellExecuteExW(&sei);
            // Read directly after the call, before another call can replace the value; on success
            // it is reported as 0.
            out.error = out.result ? 0 : GetLastError();
            // hInstApp is no real handle but a number: above 32 means success, and lower values
            // are the SE_ERR codes the tests compare with.
            out.inst = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(sei.hInstApp));
            out.has_process = sei.hProcess != nullptr;
            if (sei.hProcess) {
                // Waiting first makes the exit code final; asked earlier, GetExitCodeProcess could
                // report a process that is still active.
                WaitForSingleObject(sei.hProcess, INFINITE);
                GetExitCodeProcess(sei.hProcess, &out.exit_code);
            }
            ssize_t n = write(fds[1], &out, sizeof out);
            // _exit skips the exit handlers and stdio buffers copied from the parent by fork,
            // which would otherwise run or be written twice. Code 4 marks a reply that could not
            // be written, as 3 marks a failed chdir.
            _exit(n == sizeof out ? 0 : 4);
        }
        // The parent must give up its own write end before reading, or a child that died without a
        // reply would leave the read waiting for an end of file that never comes.
        close(fds[1]);
        reply out;
        ssize_t n;
        do
            n = read(fds[0], &out, sizeof out);
        while (n == -1 && errno == EINTR);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by the alarm or a crash fails here, and a short or absent reply fails on
        // the next line; out then keeps its defaults, with called still 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(n, static_cast<ssize_t>(sizeof out));
        return out;
    }
};

using record_t = std::vector<std::string>;

TEST_F(Shell, DocumentOpensWithItsApplicationAndTheExitCodeComesBack)
{
    std::string doc = make_file("notes.txt");
    request r;
    r.file = dos(doc);
    r.wait = true;
    r.exit_code = "7";
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error << " inst " << out.inst;
    EXPECT_GT(out.inst, 32u);
    ASSERT_TRUE(out.has_process);
    EXPECT_EQ(out.exit_code, 7u);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The request names no directory, so the application inherits the test's own. The document was
    // given as a Z: name but must arrive under its Unix name.
    EXPECT_EQ(record(0), (record_t{"cwd=" + std::string(here),
                                   "arg=--app=text", "arg=" + doc}));
}

TEST_F(Shell, WithoutNoCloseProcessNoHandleIsReturnedAndTheDocumentStillOpens)
{
    std::string doc = make_file("notes.txt");
    request r;
    r.file = dos(doc);
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    // The handle is handed out only on request. Nothing waited for the application either, so it
    // may still be running when run() returns.
    EXPECT_FALSE(out.has_process);
    record_t rec = record();
    // An assertion that stops the test, because the next line indexes the third element.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[2], "arg=" + doc);
}

TEST_F(Shell, FolderOpensWithTheFolderApplication)
{
    mkdir((work + "/box").c_str(), 0755);
    request r;
    r.file = dos(work + "/box");
    r.wait = true;
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    record_t rec = record(0);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1], "arg=--app=folder");
    EXPECT_EQ(rec[2], "arg=" + work + "/box");
}

TEST_F(Shell, UrlOpensWithTheSchemeHandlerUnchanged)
{
    // The escapes, the ampersand and the $(...) would each change if the URL were decoded or
    // passed through a shell on its way; the handler must receive the same bytes.
    const std::string url = "quortest://host/a%20b?x=1&y=$(touch%20z)#frag";
    request r;
    r.file = host::utf8_to_utf16(url);
    r.wait = true;
    r.cwd = work;
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    EXPECT_EQ(record(0), (record_t{"cwd=" + work, "arg=--app=url", "arg=" + url}));
}

TEST_F(Shell, DirectoryBecomesTheWorkingDirectoryAndRelativeNamesResolveInIt)
{
    mkdir((work + "/docs").c_str(), 0755);
    std::string doc = make_file("docs/report.txt");
    request r;
    // A bare relative name that can be resolved only through the directory below. The application
    // must still be given the full path, and start in that folder.
    r.file = u"report.txt";
    r.directory = dos(work + "/docs");
    r.wait = true;
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    EXPECT_EQ(record(0), (record_t{"cwd=" + work + "/docs", "arg=--app=text", "arg=" + doc}));
}

TEST_F(Shell, ClassNamesTheApplicationByDesktopEntryId)
{
    for (const char16_t *id : {u"org.quor.Other", u"org.quor.Other.desktop"}) {
        SCOPED_TRACE(host::utf16_to_utf8(id));
        // Removes the previous round's log, so that its lines cannot satisfy the checks of this
        // one.
        unlink(log.c_str());
        std::string doc = make_file("notes.txt");
        request r;
        r.file = dos(doc);
        r.klass = id;
        r.wait = true;
        reply out = run(r);
        ASSERT_TRUE(out.result) << "error " << out.error;
        record_t rec = record(0);
        ASSERT_EQ(rec.size(), 3u);
        EXPECT_EQ(rec[1], "arg=--app=other");
        EXPECT_EQ(rec[2], "arg=" + doc);
    }
    request r;
    r.file = dos(make_file("notes.txt"));
    // The document has a usable application by its type, but a named class that does not exist
    // must fail and not fall back to it.
    r.klass = u"org.quor.Missing";
    reply out = run(r);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.inst, static_cast<unsigned>(SE_ERR_NOASSOC));
    EXPECT_EQ(out.error, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

// Starting such an entry over D-Bus would leave no child process to wait for. Using its Exec line
// gives the caller a process handle, and the exit code 5 proves that the handle belongs to
// appstub.
TEST_F(Shell, DBusActivatableEntryStartsThroughItsExecLineWithAProcess)
{
    std::string doc = make_file("call.qbus");
    request r;
    r.file = dos(doc);
    r.wait = true;
    r.exit_code = "5";
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    ASSERT_TRUE(out.has_process);
    EXPECT_EQ(out.exit_code, 5u);
    record_t rec = record(0);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1], "arg=--app=bus");
}

TEST_F(Shell, ExecutableAlongPathStartsWithItsParameters)
{
    mkdir((work + "/bin").c_str(), 0755);
    std::string stub = std::string(QUOR_TOOLS_DIR) + "/appstub";
    /* One found as written, one only with a PATHEXT suffix. */
    ASSERT_EQ(symlink(stub.c_str(), (work + "/bin/quorprog").c_str()), 0);
    ASSERT_EQ(symlink(stub.c_str(), (work + "/bin/quortool.EXE").c_str()), 0);
    for (const char16_t *name : {u"quorprog", u"quortool"}) {
        SCOPED_TRACE(host::utf16_to_utf8(name));
        unlink(log.c_str());
        request r;
        r.file = name;
        // After the C++ escapes the text is: one "two words" a\"b. Quotes group words and \" is a
        // literal quote, which gives three arguments.
        r.parameters = u"one \"two words\" a\\\"b";
        r.path = work + "/bin:/usr/bin:/bin";
        r.cwd = work;
        r.wait = true;
        r.exit_code = "300";
        reply out = run(r);
        ASSERT_TRUE(out.result) << "error " << out.error;
        ASSERT_TRUE(out.has_process);
        // Unix keeps only the low eight bits of an exit status, so 300 comes back as 44.
        EXPECT_EQ(out.exit_code, 300u & 0xff);
        // There is no --app argument here, unlike with documents: the program is started directly
        // and not through a desktop entry.
        EXPECT_EQ(record(0), (record_t{"cwd=" + work, "arg=one", "arg=two words", "arg=a\"b"}));
    }
}

/* A name with a suffix of its own is looked for as written only: the launcher's retry
 * appends each suffix in turn, and a search that appended them all again would cost the
 * square of their number. */
TEST_F(Shell, PathextSuffixesAreAppendedOnlyToANameWithoutOne)
{
    mkdir((work + "/bin").c_str(), 0755);
    std::string stub = std::string(QUOR_TOOLS_DIR) + "/appstub";
    ASSERT_EQ(symlink(stub.c_str(), (work + "/bin/quortool.EXE").c_str()), 0);
    // A decoy: if suffixes were appended to quorpage.txt although it already has one, this link
    // would be found and the row expecting failure would break.
    ASSERT_EQ(symlink(stub.c_str(), (work + "/bin/quorpage.txt.exe").c_str()), 0);
    ASSERT_EQ(symlink(stub.c_str(), (work + "/bin/quorpagex").c_str()), 0);
    struct {
        const char16_t *name;
        bool found;
    } cases[] = {
        {u"quortool", true},     /* suffix matched ignoring case */
        {u"QUORTOOL.exe", true}, /* its own suffix, as written */
        {u"quorpage.txt", false},
        {u"quorpage", false}, /* a longer name is no suffix */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(host::utf16_to_utf8(c.name));
        request r;
        r.file = c.name;
        r.path = work + "/bin";
        // The empty items must do no harm, and .EXE has to match the name typed as quortool.
        r.pathext = ".com;;.EXE;";
        r.cwd = work;
        r.wait = true;
        reply out = run(r);
        EXPECT_EQ(out.result, c.found ? TRUE : FALSE) << "error " << out.error;
        // Success is pinned to exactly 42 here, where the document test asks only for more than
        // 32.
        EXPECT_EQ(out.inst, c.found ? 42u : unsigned(SE_ERR_FNF));
    }
}

TEST_F(Shell, ExecutableNamedByPathStartsInTheDirectory)
{
    mkdir((work + "/run").c_str(), 0755);
    std::string stub = std::string(QUOR_TOOLS_DIR) + "/appstub";
    request r;
    r.file = dos(stub);
    r.directory = dos(work + "/run");
    r.wait = true;
    reply out = run(r);
    ASSERT_TRUE(out.result) << "error " << out.error;
    // Without parameters the log holds the working directory and nothing else, so no empty
    // argument was passed.
    EXPECT_EQ(record(0), (record_t{"cwd=" + work + "/run"}));
}

TEST_F(Shell, Failures)
{
    make_file("lonely.quornone");
    // The rows on working directories mostly reuse the document without an application. Their
    // expected SE_ERR_PNF, not SE_ERR_NOASSOC, shows that the directory is checked before an
    // application is looked up. The name of 5000 letters exceeds the system's path limit and has
    // an error code of its own.
    struct {
        const char *what;
        std::u16string file, directory, verb;
        unsigned inst;
        DWORD error;
    } cases[] = {
        {"unassociated document", dos(work + "/lonely.quornone"), u"", u"open",
         SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
        {"missing file", dos(work + "/absent.txt"), u"", u"open", SE_ERR_FNF,
         ERROR_FILE_NOT_FOUND},
        {"missing bare name", u"quor-no-such-program", u"", u"open", SE_ERR_FNF,
         ERROR_FILE_NOT_FOUND},
        {"missing folder of the file", dos(work + "/nodir/absent.txt"), u"", u"open",
         SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        {"missing working directory", dos(work + "/lonely.quornone"), dos(work + "/nodir"),
         u"open", SE_ERR_PNF, ERROR_DIRECTORY},
        {"a file as working directory", dos(work + "/lonely.quornone"),
         dos(work + "/lonely.quornone"), u"open", SE_ERR_PNF, ERROR_DIRECTORY},
        {"working directory under a file", u"quor-no-such-program",
         dos(work + "/lonely.quornone/sub"), u"open", SE_ERR_PNF, ERROR_DIRECTORY},
        {"working directory name over the system's limit", dos(work + "/lonely.quornone"),
         dos(work + "/" + std::string(5000, 'd')), u"open", SE_ERR_PNF,
         ERROR_FILENAME_EXCED_RANGE},
        {"unknown verb", dos(work + "/lonely.quornone"), u"", u"print", SE_ERR_NOASSOC,
         ERROR_NO_ASSOCIATION},
        {"unknown URL scheme", u"quornoscheme:x", u"", u"open", SE_ERR_NOASSOC,
         ERROR_NO_ASSOCIATION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        request r;
        r.file = c.file;
        r.directory = c.directory;
        r.verb = c.verb;
        // Asks for a process handle, so that finding none after a failure says something.
        r.wait = true;
        r.cwd = work;
        reply out = run(r);
        EXPECT_FALSE(out.result);
        EXPECT_EQ(out.inst, c.inst);
        EXPECT_EQ(out.error, c.error);
        EXPECT_FALSE(out.has_process);
    }
    // The log is shared by all rows and never removed between them, so one look at the end covers
    // each of them.
    EXPECT_TRUE(record(0).empty()) << "an application ran";
}

/* A GIO that cannot be loaded is a broken installation: the document has no application,
 * and a warn line says why. */
TEST_F(Shell, AGioThatCannotBeLoadedIsAWarnAndNoAssociation)
{
    // A .txt file has an application on this desktop, so the missing association can come only
    // from the library that fails to load.
    std::string doc = make_file("doc.txt");
    std::string err = work + "/stderr";
    // Forks by itself instead of using run(), because the library name and stderr must be changed
    // inside the child before the call.
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        desktop.apply();
        host::testing_reload_environment();
        // Has to come before ShellExecuteExW, the first call here that needs GIO.
        host::set_gio_library(work + "/libquor-no-gio.so");
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0)
            _exit(3);
        // Turns on warnings for the shell channel; stderr already points to the file by now, so
        // the line lands where the parent reads it.
        quor_dbg_reparse_options("warn+shell");
        std::u16string file = dos(doc);
        SHELLEXECUTEINFOW sei = {};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
        sei.lpFile = file.c_str();
        BOOL ok = ShellExecuteExW(&sei);
        DWORD error = GetLastError();
        unsigned inst = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(sei.hInstApp));
        // The whole verdict is packed into the exit status: 0 when all four conditions hold, 10
        // when one does not, and 3 if stderr could not be redirected.
        _exit(!ok && inst == SE_ERR_NOASSOC && error == ERROR_NO_ASSOCIATION && !sei.hProcess
                  ? 0
                  : 10);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(":warn:shell:"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot load GIO"), std::string::npos) << text;
    EXPECT_TRUE(record(0).empty()) << "an application ran";
}

TEST_F(Shell, NamesWithShellMetacharactersOpenAndNothingInThemRuns)
{
    // Each of the first three names holds a command that would create a file starting with
    // made-by- if a shell ever read it; the last two try quotes, operators and a newline.
    const char *names[] = {"$(touch made-by-dollar).txt", "`touch made-by-backquote`.txt",
                           "a; touch made-by-semicolon.txt", "it's \"quoted\" & | > <.txt",
                           "new\nline.txt"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        unlink(log.c_str());
        std::string doc = make_file(name);
        request r;
        r.file = dos(doc);
        r.wait = true;
        // A command run by accident would create its file relative to this folder, which is the
        // one listed at the end.
        r.cwd = work;
        reply out = run(r);
        ASSERT_TRUE(out.result) << "error " << out.error;
        // The log is read whole, since a document name with a newline in it would be split by
        // reading line by line.
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "cwd=" + work + "\narg=--app=text\narg=" + doc + "\n");
    }
    DIR *d = opendir(work.c_str());
    ASSERT_NE(d, nullptr);
    // rfind with position 0 matches only at the start of a name. The documents contain made-by-
    // further in, as in "a; touch made-by-semicolon.txt", and so do not trip the check.
    while (dirent *e = readdir(d))
        EXPECT_EQ(std::string(e->d_name).rfind("made-by-", 0), std::string::npos) << e->d_name;
    closedir(d);
}

} // namespace
