#pragma once

#include <map>
#include <vector>

namespace Tarvex
{
  /// Natural cubic spline through points (x, y) with strictly ascending x: twice continuously
  /// differentiable, with zero second derivative at both ends. Outside the knots the end
  /// polynomials are continued.
  class CubicSpline2d
  {
  public:
    /// Throws Exception::IllegalArgument for fewer than two points, lists of unequal length or
    /// x values that do not ascend strictly.
    CubicSpline2d(const std::vector<double>& x, const std::vector<double>& y);
    /// The map's keys are x, its values y.
    explicit CubicSpline2d(const std::map<double, double>& points);

    /// The interpolated value at `x`.
    double eval(double x) const;
    /// The derivative of the given order (1, 2 or 3; higher orders are 0) at `x`. Throws
    /// Exception::IllegalArgument for order 0 or less.
    double derivatives(double x, unsigned order) const;

  private:
    void build_(const std::vector<double>& x, const std::vector<double>& y);
    /// Index of the polynomial piece that covers `x`.
    std::size_t piece_(double x) const;

    // Piece i, for x in [x_[i], x_[i+1]]: a_[i] + b_[i] t + c_[i] t^2 + d_[i] t^3 with t = x - x_[i].
    std::vector<double> x_, a_, b_, c_, d_;
  };
}
