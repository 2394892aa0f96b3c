/* Times two commands as whole processes, in interleaved pairs, and prints the median time
 * of each and the median of the pair ratios A/B. The order within a pair alternates, so
 * that neither command always runs on a warmer cache; a ratio taken pair by pair holds
 * when the machine's speed drifts during the run.
 *
 *   pairtime RUNS COMMAND_A ... -- COMMAND_B ...
 *
 * Both commands run with standard output and standard error on /dev/null. Prints one line:
 *   A_MEDIAN_MS B_MEDIAN_MS RATIO_MEDIAN */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double run_once(char** argv, int null_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
        fprintf(stderr, "pairtime: cannot start %s\n", argv[0]);
        exit(2);
    }
    int status;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        fprintf(stderr, "pairtime: %s failed\n", argv[0]);
        exit(2);
    }
    return (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* v, int n)
{
    qsort(v, (size_t)n, sizeof *v, by_value);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fputs("pairtime RUNS COMMAND_A ... -- COMMAND_B ...\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]);
    char** a = argv + 2;
    char** b = NULL;
    for (int i = 2; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            b = argv + i + 1;
        }
    if (runs < 1 || !b || !*b) return 2;
    const int null_fd = open("/dev/null", O_WRONLY);
    double* ta = malloc(sizeof(double) * (size_t)runs);
    double* tb = malloc(sizeof(double) * (size_t)runs);
    double* ratio = malloc(sizeof(double) * (size_t)runs);
    run_once(a, null_fd); /* warm-up */
    run_once(b, null_fd);
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ta[i] = run_once(a, null_fd);
            tb[i] = run_once(b, null_fd);
        } else {
            tb[i] = run_once(b, null_fd);
            ta[i] = run_once(a, null_fd);
        }
        ratio[i] = ta[i] / tb[i];
    }
    printf("%.3f %.3f %.3f\n", median(ta, runs), median(tb, runs), median(ratio, runs));
    return 0;
}
