#pragma once

// Measures of rendered sound shared by the tests that compare two renders.

#include <vector>

namespace test_support {

// Pearson correlation of the first min(a, b) values.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace test_support
