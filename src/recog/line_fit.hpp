// The least-squares sums and fit behind gerade.
#pragma once

#include "zorbel/state.hpp"

namespace zorbel::fitting {

struct Sample {
  int x;
  double ymitte;  // a multiple of one half
};

// Sums over integers and halves: exact in double precision.
struct Sums {
  double n = 0, sumxi = 0, sumyi = 0, sumxi2 = 0, sumxiyi = 0;
  void add(const Sample& s) {
    const double x = s.x;
    n += 1;
    sumxi += x;
    sumyi += s.ymitte;
    sumxi2 += x * x;
    sumxiyi += x * s.ymitte;
  }
};

// 0: the fitted line is in geo. 1: 10 samples or fewer (geo untouched), or a
// degenerate system, divval <= 1 (geo = the samples' mean level, slope 0).
int fit(const Sums& s, Geometry& geo);

}  // namespace zorbel::fitting
