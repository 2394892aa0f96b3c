/* The I/O floor of a converter: read the input, then write the same number of bytes
 * through a temporary file beside the output that is renamed into place, with no
 * conversion. A converter that does its work in that time costs nothing but its I/O.
 *
 *   floor INPUT OUTPUT [BYTES]
 *
 * BYTES (default: the input's length) is how many bytes the output gets, so that the
 * floor of a job writes as much as the job does. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char buffer[1 << 16];

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("floor INPUT OUTPUT [BYTES]\n", stderr);
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) return 1;
    long long total = 0;
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) total += n;
    close(in);
    long long wanted = argc > 3 ? atoll(argv[3]) : total;

    char staging[4096];
    const char* slash = strrchr(argv[2], '/');
    if (slash)
        snprintf(staging, sizeof staging, "%.*s/.%s.XXXXXX", (int)(slash - argv[2]), argv[2], slash + 1);
    else
        snprintf(staging, sizeof staging, ".%s.XXXXXX", argv[2]);
    int out = mkstemp(staging);
    if (out < 0) return 1;
    while (wanted > 0) {
        size_t n = wanted < (long long)sizeof buffer ? (size_t)wanted : sizeof buffer;
        if (write(out, buffer, n) != (ssize_t)n) return 1;
        wanted -= (long long)n;
    }
    if (close(out) != 0 || rename(staging, argv[2]) != 0) return 1;
    return 0;
}
