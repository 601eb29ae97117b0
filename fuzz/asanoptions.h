#pragma once

// AddressSanitizer's defaults for the targets that include this. Each input here frees what it
// allocated, and a quarantine of 256 MB (the default) hands every later allocation fresh pages
// from the system: with 16 MB, a use after free of the same input is still caught, and the
// targets of the upper layers run about twice as fast. Weak, so that options given for every
// target, or ASAN_OPTIONS, take precedence.
extern "C" __attribute__((weak)) const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
