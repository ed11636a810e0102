/* A host program with its own outbyte, a common name in port-I/O code. The
 * library's bus cycles must stay the library's own: this outbyte is never
 * called from inside the library. Without a diagnostic hook, the causes
 * behind a failure reach stderr.
 *   interposing_host DIR   (DIR: TARVENIX_DIR, holds the port trace "trace") */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tarvenix.h"

static int host_outbyte_calls;

void outbyte(uint8_t address, uint8_t value)
{
    (void)address;
    (void)value;
    ++host_outbyte_calls;
}

static void quiet(const char *text)
{
    (void)text;
}

/* stderr of one call, into buf */
static void capture_stderr_of_bad_backend(char *buf, size_t size)
{
    char path[] = "/tmp/tarvenix-stderr-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    setenv("TARVENIX_BACKEND", "nonesuch", 1);
    int r = enableDLLmessages_PortwardInitVb();
    setenv("TARVENIX_BACKEND", "sim", 1);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    lseek(fd, 0, SEEK_SET);
    ssize_t n = read(fd, buf, size - 1);
    buf[n > 0 ? n : 0] = '\0';
    close(fd);
    unlink(path);
    if (r != 0)
        buf[0] = '\0';
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char err[1024];
    capture_stderr_of_bad_backend(err, sizeof err);
    if (strstr(err, "tarvenix: unknown TARVENIX_BACKEND 'nonesuch'") == NULL) {
        fprintf(stderr, "no diagnostic on stderr for a bad backend, got: '%s'\n", err);
        return 1;
    }

    if (enableDLLmessages_PortwardInit(quiet) != 1) {
        fprintf(stderr, "registration failed\n");
        return 1;
    }
    int init = InitTarvenixDevice(0x378);
    SetDigitalPortP0(0x5A);
    uint8_t p0 = inbyte(0x10);   /* the latch reads back */
    DeInitTarvenix();

    char trace[600];
    snprintf(trace, sizeof trace, "%s/trace", argv[1]);
    FILE *f = fopen(trace, "r");
    long writes = 0;
    char line[128];
    while (f != NULL && fgets(line, sizeof line, f) != NULL)
        if (strstr(line, " W ") != NULL)
            ++writes;
    if (f != NULL)
        fclose(f);
    printf("init %d, P0 %02X, port writes %ld, host outbyte calls %d\n", init, p0, writes, host_outbyte_calls);
    if (host_outbyte_calls != 0 || writes < 100 || (init == 1 && p0 != 0x5A))
        return 1;
    return 0;
}
