#pragma once
// The fuzz targets' own rules. A broken rule aborts, in every build type, so that libFuzzer keeps the
// input as a crash and the replay test of the stored corpus fails.

#include <cstdio>
#include <cstdlib>

#define ZV_FUZZ_CHECK(condition)                                                              \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)
