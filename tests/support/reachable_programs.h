/*
 * Programs for a case that runs them as another user (root dropping its privileges to
 * test a limit that binds only others): copies in a folder of the case's own that every
 * user may enter, since the build tree need not be one (a clone in /root, mode 0700, is
 * not). elvet comes with the programs it finds beside itself, as an installation has them.
 *
 *     quortest::reachable_programs programs(tmp.path);
 *     ASSERT_TRUE(programs.error.empty()) << programs.error;
 *     run.program = programs.elvet();
 *     std::string recorder = programs.add(quortest::tool("recorder"));
 */
#ifndef QUOR_TESTS_REACHABLE_PROGRAMS_H
#define QUOR_TESTS_REACHABLE_PROGRAMS_H

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace quortest {

struct reachable_programs {
    std::string dir;   /* where the copies are */
    std::string error; /* why there are none; empty when they are ready */

    /* Copies elvet and what lies beside it into parent/programs (anew, when it is there
     * already). Every folder from the root down to parent must let others pass. */
    explicit reachable_programs(const std::string &parent) : dir(parent + "/programs")
    {
        for (std::string up = parent; !up.empty(); up = up.substr(0, up.find_last_of('/'))) {
            struct stat st;
            if (stat(up.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
                error = up + " cannot be entered by other users";
                return;
            }
        }
        if ((mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) || chmod(dir.c_str(), 0755) != 0) {
            error = "cannot make " + dir;
            return;
        }
        std::string beside = std::string(QUOR_ELVET).substr(0, std::string(QUOR_ELVET).rfind('/'));
        DIR *d = opendir(beside.c_str());
        if (!d) {
            error = "cannot list " + beside;
            return;
        }
        while (dirent *e = readdir(d)) {
            std::string from = beside + "/" + e->d_name;
            struct stat st;
            if (stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR))
                add(from);
        }
        closedir(d);
    }

    std::string elvet() const { return dir + "/elvet"; }

    /* A copy of program among them, that every user may run; its path. The copy is
     * written beside and renamed over the old one: a program that an earlier copy
     * started (elvet's watchdog) may still run it, and a running file cannot be
     * rewritten (ETXTBSY). */
    std::string add(const std::string &program)
    {
        std::string to = dir + program.substr(program.rfind('/'));
        std::string part = to + ".part";
        {
            std::ifstream in(program, std::ios::binary);
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
            if (!in || !out)
                error = "cannot copy " + program;
        }
        chmod(part.c_str(), 0755);
        if (rename(part.c_str(), to.c_str()) != 0)
            error = "cannot copy " + program;
        return to;
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_REACHABLE_PROGRAMS_H */
