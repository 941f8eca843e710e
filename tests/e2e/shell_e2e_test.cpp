/*
 * elvet opening documents, folders and URLs as a user types it, on the hermetic desktop of
 * tests/support/hermetic_desktop.h, with appstub as every application.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/hermetic_desktop.h"
#include "support/process_support.h"
#include "support/reachable_programs.h"
#include "support/run_program.h"
#include "support/settled.h"

namespace {

using result = quortest::program_result;

class ShellE2E : public quortest::desktop_case {
protected:
    void SetUp() override
    {
        desktop_case::SetUp();
        mkdir((work + "/out").c_str(), 0700);
    }

    /* Runs elvet with args in work, on the test desktop; extra are NAME=VALUE settings;
     * prepare runs in the child just before exec (false: exit code 125). */
    std::string elvet_program = QUOR_ELVET; /* a reachable copy for a case as another user */

    result elvet(const std::vector<std::string> &args, const std::vector<std::string> &extra = {},
                 const std::string &exit_code = "0",
                 const std::function<bool()> &prepare = nullptr)
    {
        quortest::program_run run;
        run.program = elvet_program;
        run.args = args;
        run.dir = work;
        run.std_fds[0] = quortest::inherited;
        run.in_child = [&] {
            desktop.apply();
            setenv("APPSTUB_LOG", log.c_str(), 1);
            setenv("APPSTUB_EXIT", exit_code.c_str(), 1);
            for (const std::string &kv : extra) {
                size_t eq = kv.find('=');
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
            }
            return !prepare || prepare();
        };
        result r = quortest::run_program(run);
        EXPECT_FALSE(r.timed_out) << r.failure;
        return r;
    }
};

using record_t = std::vector<std::string>;

/* The DOS name elvet reports for an absolute Unix name: through Z:, which maps the root. */
std::string dos(const std::string &unix_name)
{
    std::string name = "Z:" + unix_name;
    for (char &c : name)
        if (c == '/')
            c = '\\';
    return name;
}

TEST_F(ShellE2E, DocumentOpensAndElvetReturnsAtOnce)
{
    std::string doc = make_file("doc.txt");
    result r = elvet({"doc.txt"});
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(record(), (record_t{"cwd=" + work, "arg=--app=text", "arg=" + doc}));
}

TEST_F(ShellE2E, WaitPassesTheApplicationsExitCodeOn)
{
    make_file("notes.txt");
    result r = elvet({"/wait", "notes.txt"}, {}, "9");
    EXPECT_EQ(r.code(), 9);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(record(0).size(), 3u);
}

/* The application starts with the dispositions elvet inherited (nohup's SIGHUP ignore
 * passes on, and so does an inherited SIGPIPE ignore), not with elvet's own SIGPIPE
 * ignore. What elvet inherited is read just before it starts, so that whatever the test
 * runner itself passed on counts too. */
TEST_F(ShellE2E, ApplicationGetsTheDispositionsElvetInherited)
{
    make_file("memo.txt");
    const std::string inherited = work + "/inherited";
    for (bool ignore_pipe : {false, true}) {
        unlink(log.c_str());
        result r = elvet({"/wait", "memo.txt"}, {"APPSTUB_SIGIGN=1"}, "0", [&] {
            signal(SIGHUP, SIG_IGN);
            signal(SIGPIPE, ignore_pipe ? SIG_IGN : SIG_DFL);
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.compare(0, 7, "SigIgn:") == 0)
                    std::ofstream(inherited) << line << "\n";
            return true;
        });
        EXPECT_EQ(r.code(), 0) << r.out << r.err;
        record_t rec = record(0);
        ASSERT_FALSE(rec.empty());
        unsigned long long want = 0;
        FILE *f = fopen(inherited.c_str(), "r");
        ASSERT_TRUE(f);
        EXPECT_EQ(fscanf(f, "SigIgn: %llx", &want), 1);
        fclose(f);
        EXPECT_TRUE(want & 1ULL << (SIGHUP - 1));
        EXPECT_EQ(bool(want & 1ULL << (SIGPIPE - 1)), ignore_pipe);
        char text[32];
        snprintf(text, sizeof text, "sigign=%016llx", want);
        EXPECT_EQ(rec.back(), text) << "SIGPIPE ignored by the caller: " << ignore_pipe;
    }
}

TEST_F(ShellE2E, CurrentFolderOpensWithTheFolderApplication)
{
    result r = elvet({"/wait", "."});
    EXPECT_EQ(r.code(), 0);
    record_t rec = record(0);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[1], "arg=--app=folder");
    /* The folder as a full name: trailing separator or not. */
    EXPECT_EQ(rec[2].rfind("arg=" + work, 0), 0u) << rec[2];
}

TEST_F(ShellE2E, UrlOpensWithTheSchemeHandler)
{
    const std::string url = "quortest:item?id=4&q=$(touch%20made)";
    result r = elvet({"/wait", url});
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(record(0), (record_t{"cwd=" + work, "arg=--app=url", "arg=" + url}));
}

TEST_F(ShellE2E, DirectoryOptionBecomesTheApplicationsWorkingDirectory)
{
    /* The document is only in that folder: the shell finds it there. */
    mkdir((work + "/elsewhere").c_str(), 0755);
    std::string doc = make_file("elsewhere/doc.txt");
    result r = elvet({"/wait", "/d", work + "/elsewhere", "doc.txt"});
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(record(0),
              (record_t{"cwd=" + work + "/elsewhere", "arg=--app=text", "arg=" + doc}));
}

TEST_F(ShellE2E, ProgIdOpenNamesTheApplication)
{
    mkdir((work + "/sub").c_str(), 0755);
    std::string doc = make_file("sub/doc.txt");
    result r = elvet({"/wait", "/progIDOpen", "org.quor.Other", doc});
    EXPECT_EQ(r.code(), 0);
    /* A Unix name opens from its own folder. */
    EXPECT_EQ(record(0), (record_t{"cwd=" + work + "/sub", "arg=--app=other", "arg=" + doc}));
}

TEST_F(ShellE2E, NameFoundOnlyWithAPathextSuffix)
{
    std::string doc = make_file("report.txt");
    result r = elvet({"/wait", "report"}, {"PATHEXT=.com;.txt"});
    EXPECT_EQ(r.code(), 0);
    record_t rec = record(0);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[2], "arg=" + doc);
}

const std::string launch_failed =
    "Application could not be started, or no application associated with the specified file.\n"
    "ShellExecuteEx failed: ";

/* The whole message, and the warn line that names what has no application. */
TEST_F(ShellE2E, NothingAssociatedSaysSoAndNamesWhat)
{
    make_file("lonely.quornone");
    const std::string no_app =
        launch_failed + "No application is associated with the specified file for this operation.\n";
    struct {
        const char *what;
        std::vector<std::string> args;
        const char *warned;
    } cases[] = {
        {"unassociated document", {"lonely.quornone"}, "content type application/x-quor-none"},
        {"unknown URL scheme", {"quornoscheme:item"}, "URL scheme quornoscheme"},
        {"unknown application id", {"/progIDOpen", "org.quor.Missing", "lonely.quornone"},
         "org.quor.Missing.desktop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        result quiet = elvet(c.args);
        EXPECT_EQ(quiet.code(), 1);
        EXPECT_EQ(quiet.out, no_app);
        EXPECT_EQ(quiet.err, "") << "nothing of the host or of GIO without QUORDEBUG";
        result told = elvet(c.args, {"QUORDEBUG=warn+shell"});
        EXPECT_EQ(told.out, no_app);
        EXPECT_NE(told.err.find(":warn:shell:"), std::string::npos) << told.err;
        size_t at = told.err.find(c.warned);
        EXPECT_NE(at, std::string::npos) << told.err;
        /* Once, not once per PATHEXT retry. */
        EXPECT_EQ(told.err.find(c.warned, at + 1), std::string::npos) << told.err;
    }
    EXPECT_TRUE(record(0).empty());
}

/* Under a process limit GLib cannot start its thread, or (one process more) cannot fork
 * the application: either way the start fails with the process limit's text, not a trap
 * and not "not enough memory". The limit binds only an unprivileged user, so root runs
 * elvet as a user of its own (whose process count is this run's alone). */
TEST_F(ShellE2E, ProcessLimitFailsTheDocumentStartWithAMessage)
{
    std::string doc = make_file("some.txt");
    chmod(work.c_str(), 0755);
    chmod(doc.c_str(), 0644);
    std::string cmd = "chmod -R a+rX '" + desktop.root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    /* That user need not reach the build tree: elvet runs from a copy (the desktop's
     * application is a copy in the desktop already). */
    quortest::reachable_programs programs(work);
    ASSERT_TRUE(programs.error.empty()) << programs.error;
    elvet_program = programs.elvet();
    for (rlim_t processes : {1, 2}) {
        SCOPED_TRACE(processes);
        result r = elvet({"/wait", "/unix", doc}, {}, "0", [processes] {
            if (!quortest::become_private_user())
                return false;
            struct rlimit lim = {processes, processes};
            return setrlimit(RLIMIT_NPROC, &lim) == 0;
        });
        if (r.code() == 125)
            GTEST_SKIP() << "cannot run elvet as an unprivileged user under a process limit";
        EXPECT_EQ(r.code(), 1) << "128 + 5 is GLib's trap";
        EXPECT_EQ(r.out, launch_failed +
                             "The limit on processes or threads for this user has been reached.\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(record(0).empty());
}

/* The working folder's fault gets its own text on the shell path, not the shell's class
 * code (a missing folder). */
TEST_F(ShellE2E, AFailedShellStartNamesItsReason)
{
    make_file("some.txt");
    make_file("plain.file");
    const std::string bad_folder =
        launch_failed + "The working folder given for " + dos(work + "/some.txt") +
        " does not exist or is not a folder.\n";
    /* Which name is too long the text does not say: it is not always the program's. */
    const std::string too_long =
        launch_failed + "A file or folder name, or the command line, is too long.\n";
    struct {
        const char *what;
        std::vector<std::string> args;
        std::function<bool()> prepare;
        std::string out;
    } cases[] = {
        {"missing /d folder", {"/wait", "/d", work + "/nodir", "some.txt"}, nullptr, bad_folder},
        {"a file as /d folder", {"/wait", "/d", work + "/plain.file", "some.txt"}, nullptr,
         bad_folder},
        {"missing /d folder, /exec", {"/d", work + "/nodir", "/exec", "quor-no-such-tool"},
         nullptr,
         launch_failed +
             "The working folder given for quor-no-such-tool does not exist or is not a "
             "folder.\n"},
        {"/d folder of 5,000 characters", {"/wait", "/d", work + "/" + std::string(5000, 'd'),
                                           "some.txt"},
         nullptr, too_long},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        result r = elvet(c.args, {}, "0", c.prepare);
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(record(0).empty()) << "an application ran";
}

/* A current folder deeper than the system's limit on a name (4,096 bytes) exists: what
 * fails there is too long, not missing. */
TEST_F(ShellE2E, ACurrentFolderOverTheLimitIsTooLongNotMissing)
{
    const std::string part(250, 'f');
    int dir = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < 17; level++) {
        ASSERT_EQ(mkdirat(dir, part.c_str(), 0755), 0);
        int sub = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        ASSERT_GE(dir = sub, 0);
    }
    int script = openat(dir, "run.sh", O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    ASSERT_GE(script, 0);
    ASSERT_EQ(write(script, "#!/bin/sh\nexit 0\n", 18), 18);
    close(script);
    close(dir);
    result r = elvet({"/wait", "run.sh"}, {}, "0", [&part] {
        for (int level = 0; level < 17; level++)
            if (chdir(part.c_str()) != 0)
                return false;
        return true;
    });
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, launch_failed + "A file or folder name, or the command line, is too long.\n");
    EXPECT_EQ(r.err, "");
}

/* A descriptor limit is too many open files wherever GIO meets it: with four descriptors
 * GLib cannot make its wakeup pipe, with five it cannot read the desktop's entries (and
 * finds no application), with six it cannot make the pipe of the launch. */
TEST_F(ShellE2E, TooManyOpenFilesFailsTheDocumentStartWithItsText)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' type checks probe memory through a pipe, which a "
                    "descriptor limit denies: they report every virtual call as a bad object";
#endif
    make_file("some.txt");
    for (rlim_t files : {4, 5, 6}) {
        SCOPED_TRACE(files);
        result r = elvet({"/wait", "some.txt"}, {}, "0", [files] {
            close_range(3, ~0U, 0);
            struct rlimit lim = {files, files};
            return setrlimit(RLIMIT_NOFILE, &lim) == 0;
        });
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.out, launch_failed + "Too many files are open to complete the operation.\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(record(0).empty()) << "an application ran";
}

/* Under any address-space limit a document start ends in a message, never a signal: GLib
 * recursed in its own out-of-memory report until the stack overflowed (a band of limits a
 * few hundred KiB wide, inside libgobject's start-up), and a thread it could not make for
 * want of memory read as a process limit. Every limit from where elvet itself starts to
 * where the document opens, in steps finer than that band. */
TEST_F(ShellE2E, AMemoryLimitEndsInItsMessageNeverASignal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot live under an address-space limit";
#endif
    make_file("some.txt");
    const std::string no_memory =
        launch_failed + "There is not enough memory to complete this operation.\n";
    bool opened = false, refused = false;
    for (rlim_t kib = 2048; kib <= 64 * 1024 && !opened; kib += 64) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        result r = elvet({"/wait", "some.txt"}, {}, "0", [kib] {
            struct rlimit lim = {kib << 10, kib << 10};
            return setrlimit(RLIMIT_AS, &lim) == 0;
        });
        ASSERT_LT(r.code(), 128) << "ended by signal " << r.code() - 128;
        if (r.code() == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
            continue; /* too little for the loader: elvet never ran */
        if (r.code() == 0) {
            opened = true;
            EXPECT_FALSE(record().empty());
            continue;
        }
        ASSERT_EQ(r.code(), 1);
        /* Too little for elvet's own start-up says so without the launch message. */
        if (r.out.empty()) {
            EXPECT_EQ(r.err, "There is not enough memory to complete this operation.\n");
            continue;
        }
        ASSERT_EQ(r.out, no_memory);
        refused = true;
    }
    EXPECT_TRUE(refused) << "no limit let elvet start but not open the document";
    EXPECT_TRUE(opened) << "no limit let the document open";
}

/* What GLib's start of the application fails with is the code of its cause, not "file not
 * found": an application whose command line is over the system's limit for one argument
 * cannot be started because it is too long (206). */
TEST_F(ShellE2E, AFailedLaunchNamesItsCause)
{
    std::string entry = desktop.root + "/data/applications/org.quor.Long.desktop";
    quortest::hermetic_desktop::write(entry, "[Desktop Entry]\nType=Application\nName=long\nExec=" +
                                                  desktop.appstub + " " +
                                                  std::string(140000, 'x') + " %f\n");
    std::string doc = make_file("some.txt");
    result r = elvet({"/wait", "/progIDOpen", "org.quor.Long", doc});
    unlink(entry.c_str());
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, launch_failed + "A file or folder name, or the command line, is too long.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(record(0).empty()) << "an application ran";
}

/* A program the shell starts (here: found only in the /d folder) shares the caller's
 * console with /exec: same session, same process group. Without it, a console of its
 * own (no desktop here: a session of its own). */
TEST_F(ShellE2E, ExecSharesTheCallersConsoleWhenTheShellStartsTheProgram)
{
    mkdir((work + "/tools").c_str(), 0755);
    std::string ids = work + "/out/ids";
    std::string tool = work + "/tools/quorids";
    std::ofstream(tool) << "#!/bin/sh\ncut -d' ' -f5,6 /proc/$$/stat > '" + ids + "'\n";
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    const std::string caller = std::to_string(getpgrp()) + " " + std::to_string(getsid(0));

    result shared = elvet({"/d", work + "/tools", "/exec", "quorids"});
    EXPECT_EQ(shared.code(), 0) << shared.out;
    EXPECT_EQ(quortest::read_file(ids), caller + "\n");

    unlink(ids.c_str());
    result own = elvet({"/wait", "/d", work + "/tools", "quorids"});
    EXPECT_EQ(own.code(), 0) << own.out;
    std::string seen = quortest::read_file(ids);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.substr(seen.find(' ') + 1), std::to_string(getsid(0)) + "\n");
}

TEST_F(ShellE2E, MetacharacterNamesOpenAndNothingInThemRuns)
{
    for (const char *name : {"$(touch made-1).txt", "`touch made-2`.txt", "x;touch made-3.txt",
                             "it's \"q\" & | <.txt"}) {
        SCOPED_TRACE(name);
        unlink(log.c_str());
        std::string doc = make_file(name);
        result r = elvet({"/wait", name});
        EXPECT_EQ(r.code(), 0) << r.out;
        EXPECT_EQ(record(0), (record_t{"cwd=" + work, "arg=--app=text", "arg=" + doc}));
    }
    DIR *d = opendir(work.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d))
        EXPECT_EQ(std::string(e->d_name).rfind("made-", 0), std::string::npos) << e->d_name;
    closedir(d);
}

/* A document named in another case needs its folder's listing, which elvet keeps. Under
 * `ulimit -f 0` that write fails, and the document opens all the same, with nothing
 * half-written left in the cache. (The application inherits the limit and cannot write
 * its record, so only elvet's own outcome is looked at.) */
TEST_F(ShellE2E, ADocumentOpensUnderAFileSizeLimit)
{
    make_file("report.txt");
    ASSERT_TRUE(quortest::wait_until_settled(work));
    /* The application outlives elvet here: its record goes to /dev/null, not into the
     * case's folder while that is being removed. */
    result r = elvet({dos(work + "/REPORT.TXT")}, {"APPSTUB_LOG=/dev/null"}, "0", [] {
        struct rlimit none = {0, 0};
        return setrlimit(RLIMIT_FSIZE, &none) == 0;
    });
    EXPECT_EQ(r.code(), 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string cache = desktop.root + "/run/quor-listings";
    if (DIR *d = opendir(cache.c_str())) {
        while (struct dirent *e = readdir(d))
            EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
        closedir(d);
    }
}

} // namespace
