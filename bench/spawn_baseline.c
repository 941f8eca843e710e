/*
 * The yardstick for elvet's direct start: the least a program can do to start another
 * and wait for it. posix_spawn of argv[1] with the rest as its arguments, a wait, and
 * its exit status passed on. Built static, so its own start costs next to nothing.
 */
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: spawn_baseline PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    pid_t pid;
    if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0)
        return 127;
    int status;
    while (waitpid(pid, &status, 0) == -1)
        ;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
