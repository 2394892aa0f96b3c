/* Times two commands as whole processes, in interleaved pairs, and prints the median time
 * of each and the median of the pair ratios A/B. The order within a pair alternates, so
 * that neither command always runs on a warmer cache; a ratio taken pair by pair holds
 * when the machine's speed drifts during the run.
 *
 *   pairtime [-noop PROGRAM] RUNS COMMAND_A ... -- COMMAND_B ...
 *
 * With -noop, PROGRAM (a program that does nothing) also runs in every round, between the
 * two, and each ratio is that of the two commands' times above its time in the same round:
 * (A - NOOP) / (B - NOOP). That takes the cost of starting a process off both, which on some
 * machines is larger than the work being compared.
 *
 * The commands run with standard output and standard error on /dev/null. Prints one line:
 *   A_MEDIAN_MS B_MEDIAN_MS RATIO_MEDIAN [NOOP_MEDIAN_MS] */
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
    char* noop[] = {NULL, NULL};
    if (argc > 2 && strcmp(argv[1], "-noop") == 0) {
        noop[0] = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 5) {
        fputs("pairtime [-noop PROGRAM] RUNS COMMAND_A ... -- COMMAND_B ...\n", stderr);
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
    double* tn = calloc((size_t)runs, sizeof(double));
    double* ratio = malloc(sizeof(double) * (size_t)runs);
    if (null_fd < 0 || !ta || !tb || !tn || !ratio) return 2;
    run_once(a, null_fd); /* warm-up */
    run_once(b, null_fd);
    if (noop[0]) run_once(noop, null_fd);
    for (int i = 0; i < runs; ++i) {
        char** first = i % 2 == 0 ? a : b;
        char** second = i % 2 == 0 ? b : a;
        double* t_first = i % 2 == 0 ? &ta[i] : &tb[i];
        double* t_second = i % 2 == 0 ? &tb[i] : &ta[i];
        *t_first = run_once(first, null_fd);
        if (noop[0]) tn[i] = run_once(noop, null_fd);
        *t_second = run_once(second, null_fd);
        ratio[i] = (ta[i] - tn[i]) / (tb[i] - tn[i]);
    }
    const double ratio_median = median(ratio, runs);
    printf("%.3f %.3f %.3f", median(ta, runs), median(tb, runs), ratio_median);
    if (noop[0]) printf(" %.3f", median(tn, runs));
    printf("\n");
    return 0;
}
