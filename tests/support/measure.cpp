/*
 * Compares the shapes of two signals in two passes, first the means, then the products about them,
 * so that gain and offset cancel out.
 */
#include "tests/support/measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace test_support {

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  // An empty or all-zero signal gives 0 / 0, a NaN.
  return ab / std::sqrt(aa * bb);
}

}  // namespace test_support
