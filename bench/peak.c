/* Runs a command as a whole process and prints its peak resident memory in KiB, as the
 * kernel counts it for the child (ru_maxrss). Standard output and standard error go to
 * /dev/null; the command must exit with status 0, or with any status after -any (a
 * refusal), but never by a signal (an abort, or the kernel's out-of-memory kill).
 *
 *   peak [-any] COMMAND ... */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    int any_status = argc > 1 && argv[1][0] == '-' && argv[1][1] == 'a';
    if (any_status) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fputs("usage: peak [-any] COMMAND ...\n", stderr);
        return 2;
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
    pid_t pid;
    if (null_fd < 0 || posix_spawn(&pid, argv[1], &actions, NULL, argv + 1, environ) != 0) {
        fprintf(stderr, "peak: cannot start %s\n", argv[1]);
        return 2;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || (!any_status && WEXITSTATUS(status) != 0)) {
        fprintf(stderr, "peak: %s failed\n", argv[1]);
        return 2;
    }
    printf("%ld\n", usage.ru_maxrss);
    return 0;
}
