#pragma once

#include <complex>
#include <memory>

struct fftwf_plan_s;

namespace oxa::dsp {

using Complex = std::complex<float>;

struct FftwPlanDeleter {
  void operator()(fftwf_plan_s* plan) const;
};

// An FFTW plan. FFTW's planner keeps process-wide state that is not
// thread-safe, so making and destroying plans take one process-wide lock;
// executing a plan takes none.
using FftwPlan = std::unique_ptr<fftwf_plan_s, FftwPlanDeleter>;

// Unnormalised transforms of `size` points, planned without measuring (the
// arrays are not touched). Null when FFTW cannot plan them. A plan may later
// run on other arrays of the same alignment (64 bytes here) and placement.
FftwPlan plan_real_forward(int size, float* in, Complex* out);
FftwPlan plan_real_inverse(int size, Complex* in, float* out);
FftwPlan plan_complex(int size, Complex* in, Complex* out, bool inverse);

// Run a plan of the matching kind on arrays of the alignment it was planned
// for; takes no lock. A real forward plan leaves its input intact, a real
// inverse one overwrites it.
void execute(const FftwPlan& plan, const float* in, Complex* out);
void execute(const FftwPlan& plan, Complex* in, float* out);
void execute(const FftwPlan& plan, Complex* in, Complex* out);

}  // namespace oxa::dsp
