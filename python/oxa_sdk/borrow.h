#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>

namespace oxa::py {

// Exclusive/shared use of an object that only one thread may drive at a time.
// A taker that conflicts fails at once with RuntimeError instead of waiting:
// waiting could deadlock against a holder that needs the interpreter lock.
class BorrowFlag {
 public:
  bool try_exclusive() {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire)) {
      return true;
    }
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return false;
  }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

  bool try_shared() {
    int count = state_.load(std::memory_order_relaxed);
    while (count != kExclusive) {
      if (state_.compare_exchange_weak(count, count + 1, std::memory_order_acquire)) return true;
    }
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr int kExclusive = -1;
  std::atomic<int> state_{0};  // kExclusive, or the number of shared holders
};

// A scoped borrow; check `held()` right after construction.
template <bool (BorrowFlag::*take)(), void (BorrowFlag::*release)()>
class Borrow {
 public:
  explicit Borrow(BorrowFlag& flag) : flag_(flag), held_((flag.*take)()) {}
  ~Borrow() {
    if (held_) (flag_.*release)();
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  bool held() const { return held_; }

 private:
  BorrowFlag& flag_;
  bool held_;
};

using ExclusiveBorrow = Borrow<&BorrowFlag::try_exclusive, &BorrowFlag::release_exclusive>;
using SharedBorrow = Borrow<&BorrowFlag::try_shared, &BorrowFlag::release_shared>;

}  // namespace oxa::py
