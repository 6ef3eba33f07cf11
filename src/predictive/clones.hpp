// Function multi-versioning for the few loops that gain from wider vectors: on x86-64 Linux the
// marked function is compiled twice, for the baseline and for x86-64-v3 (AVX2, FMA), and the
// loader picks one for the machine. The build itself never assumes more than the baseline.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TIDEWELL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef TIDEWELL_CLONES
#define TIDEWELL_CLONES
#endif
