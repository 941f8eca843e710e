/*
 * A desktop of the tests' own for the shell: a MIME database, desktop entries that run the
 * appstub tool, default applications, and the environment that makes GIO see only them.
 *
 *   type / scheme              extension   default application (appstub --app=...)
 *   text/plain                 .txt        quor-text.desktop    (%f)
 *   inode/directory            (folders)   quor-folder.desktop  (%f)
 *   x-scheme-handler/quortest  quortest:   quor-url.desktop     (%u)
 *   text/x-quor-bus            .qbus       org.quor.Bus.desktop (DBusActivatable, %f)
 *   application/x-quor-none    .quornone   (none)
 *   by id only:                            org.quor.Other.desktop (%f)
 *
 * The environment applies to a child process only (apply() runs after fork): GIO reads it
 * once, at its first use in a process.
 */
#ifndef QUOR_TESTS_HERMETIC_DESKTOP_H
#define QUOR_TESTS_HERMETIC_DESKTOP_H

#include "support/run_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quortest {

struct hermetic_desktop {
    std::string root;    /* everything lives below */
    std::string appstub; /* the recording application */
    bool ok = false;

    static void write(const std::string &name, const std::string &text)
    {
        std::ofstream(name) << text;
    }

    std::string entry(const std::string &app, const std::string &code,
                      const std::string &extra) const
    {
        return "[Desktop Entry]\nType=Application\nName=" + app + "\nExec=" + appstub +
               " --app=" + app + " " + code + "\n" + extra;
    }

    /* Builds the desktop below a new temporary folder, with a copy of appstub of its
     * own: a case that runs as another user may open the desktop to that user, who need
     * not reach the build tree. */
    bool create(const std::string &appstub_path)
    {
        char tmpl[] = "/tmp/quor-desktop-XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        root = tmpl;
        appstub = root + "/appstub";
        {
            std::ifstream in(appstub_path, std::ios::binary);
            std::ofstream out(appstub, std::ios::binary);
            out << in.rdbuf();
            if (!in || !out)
                return false;
        }
        chmod(appstub.c_str(), 0755);
        for (const char *dir : {"/share", "/share/mime", "/share/mime/packages", "/data",
                                "/data/applications", "/config", "/etc", "/run"})
            mkdir((root + dir).c_str(), 0700);
        write(root + "/share/mime/packages/quor-test.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              " <mime-type type=\"text/plain\"><comment>text</comment>"
              "<glob pattern=\"*.txt\"/></mime-type>\n"
              " <mime-type type=\"text/x-quor-bus\"><comment>bus</comment>"
              "<sub-class-of type=\"text/plain\"/><glob pattern=\"*.qbus\"/></mime-type>\n"
              " <mime-type type=\"application/x-quor-none\"><comment>none</comment>"
              "<glob pattern=\"*.quornone\"/></mime-type>\n"
              "</mime-info>\n");
        std::string cmd = "update-mime-database '" + root + "/share/mime' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0)
            return false;
        std::string apps = root + "/data/applications/";
        write(apps + "quor-text.desktop", entry("text", "%f", "MimeType=text/plain;\n"));
        write(apps + "quor-folder.desktop",
              entry("folder", "%f", "MimeType=inode/directory;\n"));
        write(apps + "quor-url.desktop",
              entry("url", "%u", "MimeType=x-scheme-handler/quortest;\n"));
        write(apps + "org.quor.Bus.desktop",
              entry("bus", "%f", "MimeType=text/x-quor-bus;\nDBusActivatable=true\n"));
        write(apps + "org.quor.Other.desktop", entry("other", "%f", "NoDisplay=true\n"));
        write(root + "/config/mimeapps.list",
              "[Default Applications]\n"
              "text/plain=quor-text.desktop\n"
              "inode/directory=quor-folder.desktop\n"
              "x-scheme-handler/quortest=quor-url.desktop\n"
              "text/x-quor-bus=org.quor.Bus.desktop\n");
        ok = true;
        return true;
    }

    void destroy()
    {
        if (!root.empty()) {
            std::string cmd = "rm -rf '" + root + "'";
            if (system(cmd.c_str()) != 0)
                perror("rm");
        }
    }

    /* The variables to set and to remove for a process that uses this desktop. */
    std::vector<std::pair<std::string, std::string>> variables() const
    {
        return {{"XDG_DATA_HOME", root + "/data"},   {"XDG_DATA_DIRS", root + "/share"},
                {"XDG_CONFIG_HOME", root + "/config"}, {"XDG_CONFIG_DIRS", root + "/etc"},
                {"XDG_RUNTIME_DIR", root + "/run"},  {"GIO_USE_VFS", "local"},
                {"GIO_USE_VOLUME_MONITOR", "unix"},  {"GSETTINGS_BACKEND", "memory"}};
    }
    static std::vector<std::string> removed()
    {
        return {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                "QUORDEBUG", "APPSTUB_LOG", "APPSTUB_EXIT"};
    }

    /* In a child process: make this desktop the one GIO sees. */
    void apply() const
    {
        for (const std::string &name : removed())
            unsetenv(name.c_str());
        for (const auto &var : variables())
            setenv(var.first.c_str(), var.second.c_str(), 1);
    }
};

/* What appstub recorded in log: "cwd=..." and "arg=..." lines; waits up to timeout_ms
 * for the file to appear (an application started without waiting). Empty when none. */
inline std::vector<std::string> read_appstub_record(const std::string &log, int timeout_ms = 10000)
{
    wait_for_file(log, timeout_ms);
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/* A test case on the desktop: the suite builds the desktop once; each case gets a scratch
 * folder (work) and the file appstub records into (log). */
class desktop_case : public ::testing::Test {
protected:
    static hermetic_desktop desktop;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(desktop.create(std::string(QUOR_TOOLS_DIR) + "/appstub"))
            << "cannot build the test desktop (update-mime-database)";
    }
    static void TearDownTestSuite() { desktop.destroy(); }

    std::string work; /* a scratch folder of this case */
    std::string log;  /* where appstub records */

    void SetUp() override
    {
        ASSERT_TRUE(desktop.ok);
        char tmpl[] = "/tmp/quor-shell-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work = tmpl;
        log = work + "/record";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + work + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string make_file(const std::string &name, const std::string &text = "hello\n")
    {
        std::string full = work + "/" + name;
        std::ofstream(full) << text;
        return full;
    }

    std::vector<std::string> record(int timeout_ms = 10000)
    {
        return read_appstub_record(log, timeout_ms);
    }
};

inline hermetic_desktop desktop_case::desktop;

} // namespace quortest

#endif /* QUOR_TESTS_HERMETIC_DESKTOP_H */
