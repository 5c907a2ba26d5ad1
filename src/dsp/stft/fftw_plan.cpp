/*
 * Wraps FFTW's single-precision planner behind one process-wide mutex and gives typed execute
 * helpers. Every plan is made inside locked_plan and destroyed by FftwPlanDeleter, and both hold
 * planner_mutex. The execute overloads call FFTW's new-array interface without the lock, so
 * planning on one thread can run alongside transforms on another.
 */
#include "dsp/stft/fftw_plan.h"

#include <fftw3.h>

#include <mutex>

namespace oxa::dsp {
namespace {

// A function-local static is built once, on first use, so the mutex exists before any plan is made
// or destroyed, whatever order static objects are initialised in.
std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

fftwf_complex* as_fftw(Complex* data) { return reinterpret_cast<fftwf_complex*>(data); }

template <class Planner>
FftwPlan locked_plan(Planner planner) {
  const std::lock_guard lock(planner_mutex());
  return FftwPlan(planner());
}

}  // namespace

void FftwPlanDeleter::operator()(fftwf_plan_s* plan) const {
  const std::lock_guard lock(planner_mutex());
  fftwf_destroy_plan(plan);
}

FftwPlan plan_real_forward(int size, float* in, Complex* out) {
  return locked_plan([&] { return fftwf_plan_dft_r2c_1d(size, in, as_fftw(out), FFTW_ESTIMATE); });
}

FftwPlan plan_real_inverse(int size, Complex* in, float* out) {
  return locked_plan([&] { return fftwf_plan_dft_c2r_1d(size, as_fftw(in), out, FFTW_ESTIMATE); });
}

FftwPlan plan_complex(int size, Complex* in, Complex* out, bool inverse) {
  const int sign = inverse ? FFTW_BACKWARD : FFTW_FORWARD;
  return locked_plan(
      [&] { return fftwf_plan_dft_1d(size, as_fftw(in), as_fftw(out), sign, FFTW_ESTIMATE); });
}

void execute(const FftwPlan& plan, const float* in, Complex* out) {
  // Out of place, FFTW's real forward transforms only read their input.
  fftwf_execute_dft_r2c(plan.get(), const_cast<float*>(in), as_fftw(out));
}

void execute(const FftwPlan& plan, Complex* in, float* out) {
  fftwf_execute_dft_c2r(plan.get(), as_fftw(in), out);
}

void execute(const FftwPlan& plan, Complex* in, Complex* out) {
  fftwf_execute_dft(plan.get(), as_fftw(in), as_fftw(out));
}

}  // namespace oxa::dsp
