#pragma once

// AddressSanitizer's defaults for the targets that include this (ASAN_OPTIONS still overrides
// them). Each input frees what it allocated, and with the default quarantine of 256 MB every later
// allocation gets fresh pages from the system: with 16 MB a use after free within an input is
// still caught, and the targets of the upper layers run about twice as fast. Only one definition
// may be linked into a target, so only the targets' own files include this.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
