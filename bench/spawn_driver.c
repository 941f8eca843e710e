/*
 * Timing driver for bench/spawn.sh.
 *
 *   spawn_driver pair N [VAR=VALUE...] CMD_A... --- [VAR=VALUE...] CMD_B...
 *       runs A and B alternately N times each (so both see the same load), and prints
 *       the median wall time of each in milliseconds, B/A and B-A.
 *   spawn_driver rss N CMD...
 *       runs CMD N times and prints the peak resident set of it and everything it
 *       waited for, in KiB (getrusage of the children).
 *   spawn_driver faults CMD...
 *       runs CMD once and prints the minor page faults of it and everything it waited
 *       for (getrusage of the children; where perf stat cannot count the one process).
 * Every run must exit 0, or the driver fails.
 */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
    char **argv;
    char **envp;
};

/* Leading VAR=VALUE words replace or add those variables in a copy of environ. */
static struct command parse(char **words, int count)
{
    struct command c;
    int assigns = 0;
    while (assigns < count && strchr(words[assigns], '=') && words[assigns][0] != '/')
        ++assigns;
    size_t n = 0;
    while (environ[n])
        ++n;
    c.envp = calloc(n + (size_t)assigns + 1, sizeof *c.envp);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        int replaced = 0;
        for (int a = 0; a < assigns; ++a) {
            size_t len = (size_t)(strchr(words[a], '=') - words[a]) + 1;
            if (strncmp(environ[i], words[a], len) == 0)
                replaced = 1;
        }
        if (!replaced)
            c.envp[k++] = environ[i];
    }
    for (int a = 0; a < assigns; ++a)
        c.envp[k++] = words[a];
    c.envp[k] = NULL;
    c.argv = calloc((size_t)(count - assigns) + 1, sizeof *c.argv);
    for (int i = assigns; i < count; ++i)
        c.argv[i - assigns] = words[i];
    return c;
}

static double run_ms(const struct command *c)
{
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid;
    if (posix_spawn(&pid, c->argv[0], NULL, NULL, c->argv, c->envp) != 0) {
        perror(c->argv[0]);
        exit(1);
    }
    int status;
    while (waitpid(pid, &status, 0) == -1)
        ;
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: status %#x\n", c->argv[0], status);
        exit(1);
    }
    return (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
}

static int cmp(const void *x, const void *y)
{
    double a = *(const double *)x, b = *(const double *)y;
    return a < b ? -1 : a > b;
}

static double median(double *v, int n)
{
    qsort(v, (size_t)n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv)
{
    if (argc >= 5 && strcmp(argv[1], "pair") == 0) {
        int n = atoi(argv[2]), sep = 3;
        while (sep < argc && strcmp(argv[sep], "---") != 0)
            ++sep;
        if (n < 1 || sep >= argc - 1)
            return 2;
        struct command a = parse(argv + 3, sep - 3), b = parse(argv + sep + 1, argc - sep - 1);
        double *ta = calloc((size_t)n, sizeof *ta), *tb = calloc((size_t)n, sizeof *tb);
        for (int i = 0; i < 3; ++i) { /* warm the caches */
            run_ms(&a);
            run_ms(&b);
        }
        for (int i = 0; i < n; ++i) {
            ta[i] = run_ms(&a);
            tb[i] = run_ms(&b);
        }
        double ma = median(ta, n), mb = median(tb, n);
        printf("%.4f %.4f %.4f %.4f\n", ma, mb, mb / ma, mb - ma);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "rss") == 0) {
        int n = atoi(argv[2]);
        struct command c = parse(argv + 3, argc - 3);
        for (int i = 0; i < n; ++i)
            run_ms(&c);
        struct rusage ru;
        getrusage(RUSAGE_CHILDREN, &ru);
        printf("%ld\n", ru.ru_maxrss);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "faults") == 0) {
        struct command c = parse(argv + 2, argc - 2);
        run_ms(&c);
        struct rusage ru;
        getrusage(RUSAGE_CHILDREN, &ru);
        printf("%ld\n", ru.ru_minflt);
        return 0;
    }
    fputs("usage: spawn_driver pair N CMD_A... --- CMD_B... | rss N CMD... | faults CMD...\n", stderr);
    return 2;
}
