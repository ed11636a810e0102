/* Set up the box and read voltages.
 *
 * Initialises the box from its stored calibration and, when there is none
 * yet (first use, or the box was exchanged), runs the automatic setup. Then
 * reads the converter's reference, two external inputs, and output AO1
 * through the multiplexer as a loop-back check.
 *
 * Build: cc read_voltages.c $(pkg-config --cflags --libs tarvenix)
 * Try it without a box: TARVENIX_BACKEND=sim ./a.out */
#include <stdio.h>

#include <tarvenix.h>

/* The library's texts, as they come (they carry their own line feeds). */
static void print_message(const char *text)
{
    fputs(text, stdout);
}

int main(void)
{
    if (!enableDLLmessages_PortwardInit(print_message))
        return 1; /* the library said why */

    if (!InitTarvenixDevice(0)) {
        int32_t port = 0;       /* written by the search */
        float ref_volts = 0.0f; /* 0: use the value stored in the box */
        printf("\nNo usable calibration: running the automatic setup\n");
        if (!AutoSetup(1, 0, &port, &ref_volts)) {
            DeInitTarvenix();
            return 1;
        }
        printf("Box at %Xh, reference %.3f V\n", (unsigned)port, ref_volts);
    }

    /* mux = (minus << 4) | plus; F = ground, E = reference, C/D = AO1/AO2 */
    printf("reference:          %8.4f V\n", GetADRefVoltage());
    printf("input 0 (gain 1):   %8.4f V\n", getADVm(1, 0xF0, 100));
    printf("input 1 (gain 10):  %8.4f V\n", getADVm(10, 0xF1, 100));
    printf("input 0 - input 1:  %8.4f V\n", getADVm(1, 0x10, 100));

    /* Loop-back: set AO1 and measure it through the converter. */
    const float set = 2.5f;
    if (putDAVolt(1, set, 1) != 0)
        printf("AO1: %.3f V is outside the output's range\n", set);
    const float back = getADVm(1, 0xFC, 100);
    printf("AO1 set %.4f V, read back %.4f V\n", set, back);
    putDAVolt(1, 0.0f, 1);

    DeInitTarvenix();
    /* a reading of +-99.999 V means out of range */
    const float error = back > set ? back - set : set - back;
    return error < 0.05f ? 0 : 2;
}
