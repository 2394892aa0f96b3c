/* The I/O floor of a converter: read the input, then write the same number of bytes
 * through a temporary file beside the output that is renamed into place, with no
 * conversion. A converter that does its work in that time costs nothing but its I/O.
 *
 *   floor [-sync] INPUT OUTPUT [BYTES [FILES]]
 *
 * -sync puts each file's data on the disk (fsync) before its rename: the floor of a job
 * that replaces the only copy of a user's file, and syncs for that.
 * INPUT may name several files, joined by commas (a,b,c): all are read, one after
 * another, as a job that takes several inputs reads them.
 * BYTES (default: the input's length) is how many bytes the output gets, so that the
 * floor of a job writes as much as the job does. With FILES, the bytes are shared out
 * among that many files, OUTPUT1, OUTPUT2 and so on, each staged and renamed in turn: the
 * floor of a job that writes a set of files.
 * Built with -DFLOOR_ZLIB and linked to the system's shared zlib, it loads that library as
 * it starts, as ticart does: the floor of a program that must link zlib so. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef FLOOR_ZLIB
#include <zlib.h>
#endif

static unsigned char buffer[1 << 16];

int main(int argc, char** argv)
{
#ifdef FLOOR_ZLIB
    if (!zlibVersion()) return 1;
#endif
    const int sync = argc > 1 && strcmp(argv[1], "-sync") == 0;
    if (sync) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        fputs("floor [-sync] INPUT OUTPUT [BYTES [FILES]]\n", stderr);
        return 2;
    }
    long long total = 0;
    char inputs[1 << 16];
    snprintf(inputs, sizeof inputs, "%s", argv[1]);
    for (char* name = strtok(inputs, ","); name; name = strtok(NULL, ",")) {
        int in = open(name, O_RDONLY);
        if (in < 0) return 1;
        for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) total += n;
        close(in);
    }
    const long long bytes = argc > 3 ? atoll(argv[3]) : total;
    const int files = argc > 4 ? atoi(argv[4]) : 0;
    for (int k = 0; k < (files > 0 ? files : 1); ++k) {
        char name[4096];
        if (files > 0)
            snprintf(name, sizeof name, "%s%d", argv[2], k + 1);
        else
            snprintf(name, sizeof name, "%s", argv[2]);
        long long wanted = files > 0 ? bytes / files : bytes;

        char staging[4200];
        const char* slash = strrchr(name, '/');
        if (slash)
            snprintf(staging, sizeof staging, "%.*s/.%s.XXXXXX", (int)(slash - name), name, slash + 1);
        else
            snprintf(staging, sizeof staging, ".%s.XXXXXX", name);
        int out = mkstemp(staging);
        if (out < 0) return 1;
        while (wanted > 0) {
            size_t n = wanted < (long long)sizeof buffer ? (size_t)wanted : sizeof buffer;
            if (write(out, buffer, n) != (ssize_t)n) return 1;
            wanted -= (long long)n;
        }
        if ((sync && fsync(out) != 0) || close(out) != 0 || rename(staging, name) != 0) return 1;
    }
    return 0;
}
