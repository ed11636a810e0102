/* Triggered transient sampling into a CSV file.
 *
 * Samples inputs 0 and 1 alternately every 100 us, triggers on a rising edge
 * of input 0 through 0 V, keeps 100 samples per input before the trigger and
 * 400 after it, and writes time and voltages to a CSV file (first argument,
 * default "sampling.csv").
 *
 * Build: cc triggered_sampling.c $(pkg-config --cflags --libs tarvenix)
 * Try it without a box: TARVENIX_BACKEND=sim ./a.out */
#include <stdio.h>
#include <stdlib.h>

#include <tarvenix.h>

#define RING_SAMPLES 24576 /* the ring the library fills */
#define ENTRIES 2
#define COUNT 500     /* samples per input in the record */
#define PRE 100       /* of them before the trigger */
#define INTERVAL_US 100

static void print_message(const char *text)
{
    fputs(text, stdout);
}

int main(int argc, char **argv)
{
    const char *csv_path = argc > 1 ? argv[1] : "sampling.csv";
    if (!enableDLLmessages_PortwardInit(print_message))
        return 1;
    if (!InitTarvenixDevice(0)) {
        int32_t port = 0;
        float ref_volts = 0.0f;
        if (!AutoSetup(1, 0, &port, &ref_volts)) {
            DeInitTarvenix();
            return 1;
        }
    }

    /* list[0] = number of entries, then (gain register << 8) | mux each:
     * E0h = gain 1; F0h = input 0, F1h = input 1 against ground */
    const uint16_t list[1 + ENTRIES] = {ENTRIES, 0xE0F0, 0xE0F1};
    uint16_t *ring = malloc(RING_SAMPLES * sizeof *ring);
    /* per input: COUNT times, then COUNT voltages */
    float *out = malloc(2u * COUNT * ENTRIES * sizeof *out);
    if (ring == NULL || out == NULL) {
        DeInitTarvenix();
        return 1;
    }

    uint16_t trigger_index = 0; /* must hold a ring index before the call */
    const uint16_t r = getADTesDat(list, ring, out, COUNT, INTERVAL_US, 1 /* trigger on input 0 */, PRE,
                                   0.0f /* V */, 1 /* rising */, 200000 /* samples */, &trigger_index);
    DeInitTarvenix();

    int rc = 0;
    if (r == 0xFFFF) {
        printf("sampling failed: no samples from the box, or bad arguments\n");
        rc = 1;
    } else if (r == 0xFFFE) {
        printf("no trigger within the timeout\n");
        rc = 1;
    } else {
        if (r != 0)
            printf("WARNING: %u lost-sample events: interval too short for this port\n", (unsigned)r);
        printf("triggered at ring index %u\n", (unsigned)trigger_index);
        FILE *f = fopen(csv_path, "w");
        if (f == NULL) {
            perror(csv_path);
            rc = 1;
        } else {
            const float *t0 = out, *v0 = out + COUNT;                           /* input 0 */
            const float *t1 = out + 2 * COUNT, *v1 = out + 2 * COUNT + COUNT; /* input 1 */
            fprintf(f, "time0_s,input0_V,time1_s,input1_V\n");
            for (int n = 0; n < COUNT; ++n)
                fprintf(f, "%.6f,%.4f,%.6f,%.4f\n", t0[n], v0[n], t1[n], v1[n]);
            if (fclose(f) != 0) {
                perror(csv_path);
                rc = 1;
            } else {
                printf("%d rows written to %s\n", COUNT, csv_path);
            }
        }
    }
    free(out);
    free(ring);
    return rc;
}
