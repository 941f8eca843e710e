/*
 * dbgdemo: a small program on the debug runtime, for the end-to-end tests of QUORDEBUG
 * and of the exact debug lines. Each argument is one command, run in order; what a
 * command returns goes to standard output, one line each, the debug lines to standard
 * error.
 *
 *   err:TEXT warn:TEXT trace:TEXT fixme:TEXT   a statement of that class on channel demo
 *                                 (from function say), TEXT as the message; prints the
 *                                 log call's result, or "skipped" when the record's bit
 *                                 kept the statement from calling at all
 *   raw:TEXT                      an err message whose format starts with 0x01
 *   cls:N:TEXT                    a message of class N (0 to 7) through the log call
 *   long:N                        an err message of N letters x and a line feed
 *   sprintf:N                     quor_dbg_sprintf of N letters; prints the length
 *   wstr:HEX,HEX,..               quor_dbgstr_w of those UTF-16 units; prints the text
 *   wplain:N                      quor_dbgstr_w of N letters a
 *   wnull  wint:N  wbad           quor_dbgstr_w of null, of the value N, of an unmapped page
 *   flags:NAME                    the channel flags of a fresh record NAME, in hex
 *   race:N:NAME                   N threads ask at once for the flags of NAME (fresh
 *                                 records); prints each distinct answer, in hex
 *   pool                          one copy, 31 more, then the first again
 *   thread:COMMAND                the command on a new thread (joined); prints its tid
 *   setlasterror:N  getlasterror
 *   sigstate                      whether SIGCHLD has its default action and no signal
 *                                 is blocked
 *   atexit                        registers an atexit handler that prints "atexit ran"
 *   exit:N                        returns N from wmain at once
 * With "args" as its first argument it prints every other argument, and the environment
 * variable DBGDEMO_VALUE, as the hexadecimal UTF-16 units that wmain received.
 * The first line of standard output gives the main thread's and the process's ids.
 */
#include <windows.h>

#include <quor/debug.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <atomic>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <vector>

QUOR_DEFAULT_DEBUG_CHANNEL(demo);

namespace {

int say(enum __quor_debug_class cls, const char *format, const char *text)
{
    if (!(__quor_dbch___default->flags & (1 << cls)))
        return -2;
    return quor_dbg_log(cls, __quor_dbch___default, __func__, format, text);
}

void print_log_result(int r)
{
    if (r == -2)
        printf("skipped\n");
    else
        printf("%d\n", r);
}

void run(const std::string &cmd);

void *thread_main(void *arg)
{
    printf("tid=%04x\n", static_cast<unsigned>(GetCurrentThreadId()));
    run(*static_cast<std::string *>(arg));
    return nullptr;
}

void run(const std::string &cmd)
{
    size_t colon = cmd.find(':');
    std::string verb = cmd.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : cmd.substr(colon + 1);
    static const char *const classes[] = {"fixme", "err", "warn", "trace"};
    for (int k = 0; k < 4; k++)
        if (verb == classes[k])
            return print_log_result(say(static_cast<__quor_debug_class>(k), "%s", arg.c_str()));
    if (verb == "raw")
        return print_log_result(say(__QUOR_DBCL_ERR, "\x01%s", arg.c_str()));
    if (verb == "cls") {
        int k = atoi(arg.c_str());
        std::string text = arg.substr(arg.find(':') + 1);
        return print_log_result(quor_dbg_log(static_cast<__quor_debug_class>(k),
                                             __quor_dbch___default, __func__, "%s",
                                             text.c_str()));
    }
    if (verb == "long") {
        std::string text(static_cast<size_t>(atoi(arg.c_str())), 'x');
        return print_log_result(say(__QUOR_DBCL_ERR, "%s", (text + "\n").c_str()));
    }
    if (verb == "sprintf") {
        std::string text(static_cast<size_t>(atoi(arg.c_str())), 'x');
        printf("%zu\n", strlen(quor_dbg_sprintf("%s", text.c_str())));
        return;
    }
    if (verb == "wstr" || verb == "wplain") {
        std::u16string w;
        if (verb == "wplain") {
            w.assign(static_cast<size_t>(atoi(arg.c_str())), u'a');
        } else {
            for (size_t p = 0; p < arg.size();) {
                size_t end = arg.find(',', p);
                if (end == std::string::npos)
                    end = arg.size();
                w.push_back(static_cast<char16_t>(strtoul(arg.substr(p, end - p).c_str(), nullptr, 16)));
                p = end + 1;
            }
        }
        printf("%s\n", quor_dbgstr_w(w.c_str()));
        return;
    }
    if (verb == "wnull") {
        printf("%s\n", quor_dbgstr_w(nullptr));
        return;
    }
    if (verb == "wint") {
        printf("%s\n", quor_dbgstr_w(reinterpret_cast<const WCHAR *>(strtoul(arg.c_str(), nullptr, 0))));
        return;
    }
    if (verb == "wbad") {
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        printf("%s\n", quor_dbgstr_w(static_cast<const WCHAR *>(page)));
        munmap(page, 4096);
        return;
    }
    if (verb == "flags") {
        struct __quor_debug_channel ch = {0xff, {}};
        strncpy(ch.name, arg.c_str(), sizeof(ch.name) - 1);
        printf("%02x\n", __quor_dbg_get_channel_flags(&ch));
        return;
    }
    if (verb == "race") {
        int n = atoi(arg.c_str());
        std::string name = arg.substr(arg.find(':') + 1);
        std::atomic<bool> go{false};
        std::vector<int> got(static_cast<size_t>(n));
        std::vector<std::thread> threads;
        for (int i = 0; i < n; i++)
            threads.emplace_back([&, i] {
                __quor_debug_channel ch = {0xff, {}};
                strncpy(ch.name, name.c_str(), sizeof(ch.name) - 1);
                while (!go.load())
                    ;
                got[static_cast<size_t>(i)] = __quor_dbg_get_channel_flags(&ch);
            });
        go = true;
        for (auto &t : threads)
            t.join();
        std::set<int> distinct(got.begin(), got.end());
        for (int v : distinct)
            printf("%02x\n", v);
        return;
    }
    if (verb == "pool") {
        const char *first = quor_dbg_sprintf("first copy");
        for (int i = 0; i < 31; i++)
            quor_dbg_sprintf("copy %d", i);
        printf("%s\n", first);
        return;
    }
    if (verb == "thread") {
        pthread_t t;
        pthread_create(&t, nullptr, thread_main, &arg);
        pthread_join(t, nullptr);
        return;
    }
    if (verb == "atexit") {
        atexit([] { printf("atexit ran\n"); });
        return;
    }
    if (verb == "setlasterror") {
        SetLastError(static_cast<DWORD>(atoi(arg.c_str())));
        return;
    }
    if (verb == "getlasterror") {
        printf("%u\n", static_cast<unsigned>(GetLastError()));
        return;
    }
    if (verb == "sigstate") {
        struct sigaction sa;
        sigaction(SIGCHLD, nullptr, &sa);
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        bool blocked = false;
        for (int sig = 1; sig < NSIG; sig++)
            blocked = blocked || sigismember(&mask, sig) == 1;
        printf("chld=%s mask=%s\n", sa.sa_handler == SIG_DFL ? "dfl" : "other",
               blocked ? "blocked" : "empty");
        return;
    }
    printf("unknown command %s\n", cmd.c_str());
}

std::string narrow(const WCHAR *w)
{
    /* The tests pass ASCII and control characters only. */
    std::string s;
    for (; *w; w++)
        s.push_back(static_cast<char>(*w));
    return s;
}

void print_units(const WCHAR *w)
{
    for (const WCHAR *p = w; *p; p++)
        printf("%s%04x", p == w ? "" : " ", static_cast<unsigned>(*p));
    printf("\n");
}

} // namespace

int wmain(int argc, WCHAR **argv, WCHAR **envp)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && narrow(argv[1]) == "args") {
        for (int i = 2; i < argc; i++)
            print_units(argv[i]);
        printf("argv[argc]=%s\n", argv[argc] ? "set" : "null");
        static const char16_t prefix[] = u"DBGDEMO_VALUE=";
        for (WCHAR **e = envp; *e; e++) {
            size_t i = 0;
            while (prefix[i] && (*e)[i] == prefix[i])
                i++;
            if (!prefix[i])
                print_units(*e + i);
        }
        return 0;
    }
    printf("tid=%04x pid=%04x\n", static_cast<unsigned>(GetCurrentThreadId()),
           static_cast<unsigned>(GetCurrentProcessId()));
    for (int i = 1; i < argc; i++) {
        std::string cmd = narrow(argv[i]);
        if (cmd.compare(0, 5, "exit:") == 0)
            return atoi(cmd.c_str() + 5);
        run(cmd);
    }
    return 0;
}
