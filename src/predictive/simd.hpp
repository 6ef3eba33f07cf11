// Vectors for the few loops that gain from them, and function multi-versioning: on x86-64 Linux
// a function marked TIDEWELL_CLONES is compiled twice, for the baseline and for x86-64-v3 (AVX2,
// FMA), and the loader picks one for the machine. The build itself never assumes more than the
// baseline.
#pragma once


#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TIDEWELL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef TIDEWELL_CLONES
#define TIDEWELL_CLONES
#endif

namespace tidewell::predictive {

// Four doubles; the baseline build computes each as two halves. Never passed or returned by
// value, so that no call crosses between the builds' conventions for them.
using Double4 = double __attribute__((vector_size(32)));
using UnalignedDouble4 = double __attribute__((vector_size(32), aligned(8), may_alias));

// The four doubles from p on, wherever p points.
inline const UnalignedDouble4& load4(const double* p) { return *reinterpret_cast<const UnalignedDouble4*>(p); }

}  // namespace tidewell::predictive
