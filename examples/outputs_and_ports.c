/* Analog outputs and digital ports.
 *
 * Sets both analog outputs so that they change at the same instant, checks
 * them through the converter, writes the digital output port P0, reads the
 * digital input port P1 and, when the expansion card is fitted, uses one of
 * its ports and D/A channels.
 *
 * Build: cc outputs_and_ports.c $(pkg-config --cflags --libs tarvenix)
 * Try it without a box: TARVENIX_BACKEND=sim ./a.out */
#include <stdio.h>
#include <string.h>

#include <tarvenix.h>

static int card_found;

static void print_message(const char *text)
{
    if (strstr(text, "Box Card Kestel-1 found") != NULL)
        card_found = 1;
    fputs(text, stdout);
}

static int near(float value, float expected)
{
    const float d = value - expected;
    return d > -0.05f && d < 0.05f;
}

static int bring_up(void)
{
    if (!enableDLLmessages_PortwardInit(print_message))
        return 0;
    if (InitTarvenixDevice(0))
        return 1;
    int32_t port = 0;
    float ref_volts = 0.0f;
    return AutoSetup(1, 0, &port, &ref_volts);
}

int main(void)
{
    int failed = 0;
    if (!bring_up()) {
        DeInitTarvenix();
        return 1;
    }

    /* update 0 holds AO1's new code; the update of AO2 makes both effective */
    int clamped = putDAVolt(1, 1.25f, 0);
    clamped |= putDAVolt(2, -3.5f, 1);
    if (clamped)
        printf("an output was clamped: check the jumper ranges\n");
    const float ao1 = getADVm(1, 0xFC, 50);
    const float ao2 = getADVm(1, 0xFD, 50);
    printf("AO1 = %.3f V, AO2 = %.3f V\n", ao1, ao2);
    if (!near(ao1, 1.25f) || !near(ao2, -3.5f))
        failed = 1;

    SetDigitalPortP0(0xA5);
    printf("P0 <- A5h, P1 = %02Xh\n", GetDigitalPortP1());

    if (card_found) {
        /* groups 1 and 2 outputs, 3 and 4 inputs (what each group drives is
         * fixed by the card's logic) */
        BcKestel1SetDigitalPortDir(1, 1, 0, 0);
        BcKestel1SetDigitalPort(1, 0x3C);
        printf("card port 3 = %02Xh\n", BcKestel1GetDigitalPort(3));
        BcKestel1putDAVolt(1, 5.0f, 1);
        printf("card D/A channel 1 <- 5.0 V\n");
    }

    /* DeInitTarvenix sets AO1 and AO2 to 0 V */
    DeInitTarvenix();
    return failed ? 2 : 0;
}
