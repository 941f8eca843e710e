/*
 * A stand-in application for the shell tests: desktop entries run it. It records its
 * arguments and working directory in the file that APPSTUB_LOG names, then exits with the
 * code that APPSTUB_EXIT gives (0 by default).
 *
 * The record is one line "cwd=..." and one line "arg=..." per argument (argv[0] left out),
 * written to a temporary file and renamed into place, so a test that polls for the file
 * never reads half of it. When the file exists already, a number is appended (.1, .2, ...).
 * With APPSTUB_SIGIGN set, a last line "sigign=..." gives the signals it started ignoring,
 * as the kernel reports them.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *log = getenv("APPSTUB_LOG");
    const char *code = getenv("APPSTUB_EXIT");
    if (log && *log) {
        char cwd[PATH_MAX];
        std::string text = "cwd=";
        text += getcwd(cwd, sizeof cwd) ? cwd : "?";
        text += '\n';
        for (int k = 1; k < argc; k++) {
            text += "arg=";
            text += argv[k];
            text += '\n';
        }
        if (getenv("APPSTUB_SIGIGN")) {
            FILE *status = fopen("/proc/self/status", "r");
            char line[256];
            while (status && fgets(line, sizeof line, status))
                if (sscanf(line, "SigIgn: %255s", cwd) == 1)
                    text += std::string("sigign=") + cwd + "\n";
            if (status)
                fclose(status);
        }
        std::string tmp = std::string(log) + ".tmp." + std::to_string(getpid());
        FILE *f = fopen(tmp.c_str(), "w");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
            std::string target = log;
            for (int n = 1; access(target.c_str(), F_OK) == 0; n++)
                target = std::string(log) + "." + std::to_string(n);
            rename(tmp.c_str(), target.c_str());
        }
    }
    return code ? atoi(code) : 0;
}
