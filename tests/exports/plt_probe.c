/* A library that calls its own export through the PLT, as the export-table
 * test must catch: built without -Bsymbolic-functions. */
#include <stdint.h>

__attribute__((visibility("default"))) void outbyte(uint8_t address, uint8_t value)
{
    (void)address;
    (void)value;
}

__attribute__((visibility("default"))) void SetDigitalPortP0(uint8_t value)
{
    outbyte(0x10, value);
}
