/*
 * Interpolates points with a natural cubic spline. Both constructors end in build_(), which checks
 * the points, solves for the second derivatives at the knots and stores one polynomial a + b*t +
 * c*t^2 + d*t^3 per interval, with t measured from its left knot. eval() and derivatives() pick
 * the interval through piece_() and use those coefficients.
 */
#include <Tarvex/MATH/CubicSpline2d.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>

namespace Tarvex
{
  CubicSpline2d::CubicSpline2d(const std::vector<double>& x, const std::vector<double>& y)
  {
    build_(x, y);
  }

  CubicSpline2d::CubicSpline2d(const std::map<double, double>& points)
  {
    std::vector<double> x, y;
    x.reserve(points.size());
    y.reserve(points.size());
    for (const auto& [px, py] : points)
    {
      x.push_back(px);
      y.push_back(py);
    }
    build_(x, y);
  }

  void CubicSpline2d::build_(const std::vector<double>& x, const std::vector<double>& y)
  {
    if (x.size() != y.size())
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "x and y of a spline must have the same number of values");
    if (x.size() < 2)
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "a spline needs at least two points");
    for (std::size_t i = 1; i < x.size(); ++i)
    {
      // Equal neighbours would make h zero and divide by it below. The negated form also rejects
      // NaN.
      if (!(x[i] > x[i - 1]))
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "the x values of a spline must ascend strictly");
    }

    const std::size_t n = x.size() - 1; // number of pieces
    std::vector<double> h(n);
    for (std::size_t i = 0; i < n; ++i) h[i] = x[i + 1] - x[i];

    // Second derivatives m at the knots, m[0] = m[n] = 0: a tridiagonal system solved by the
    // Thomas algorithm (diagonally dominant, so no pivoting is needed).
    std::vector<double> m(n + 1, 0.0);
    // Two points have no inner knot: m stays zero and the spline is a straight line.
    if (n >= 2)
    {
      std::vector<double> diag(n - 1), rhs(n - 1);
      for (std::size_t i = 1; i < n; ++i)
      {
        // Row i - 1 belongs to knot i. For (0,0), (1,1), (2,0) the only row is 4 * m[1] = -12, so
        // m[1] = -3.
        diag[i - 1] = 2.0 * (h[i - 1] + h[i]);
        rhs[i - 1] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
      }
      for (std::size_t k = 1; k < n - 1; ++k)
      {
        // The matrix is symmetric: h[k] is the entry left of the diagonal in row k and right of it
        // in row k - 1.
        const double w = h[k] / diag[k - 1];
        diag[k] -= w * h[k];
        rhs[k] -= w * rhs[k - 1];
      }
      m[n - 1] = rhs[n - 2] / diag[n - 2];
      // Runs backwards because each m[k] needs m[k + 1]; with n = 2 the loop does not run.
      for (std::size_t k = n - 2; k >= 1; --k) m[k] = (rhs[k - 1] - h[k] * m[k + 1]) / diag[k - 1];
    }

    x_ = x;
    // The last y starts no piece, so it is left out.
    a_.assign(y.begin(), y.end() - 1);
    b_.resize(n);
    c_.resize(n);
    d_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
    {
      // In the example above, b = 1.5, c = 0 and d = -0.5 for the first piece, which gives 1 at t
      // = 1.
      b_[i] = (y[i + 1] - y[i]) / h[i] - h[i] * (2.0 * m[i] + m[i + 1]) / 6.0;
      c_[i] = m[i] / 2.0;
      d_[i] = (m[i + 1] - m[i]) / (6.0 * h[i]);
    }
  }

  std::size_t CubicSpline2d::piece_(double x) const
  {
    // Last knot not greater than x, limited to the existing pieces.
    const auto it = std::upper_bound(x_.begin(), x_.end(), x);
    // Below the first knot t is negative and the first piece is extended; from the last knot on,
    // the last piece is used.
    if (it == x_.begin()) return 0;
    return std::min(static_cast<std::size_t>(it - x_.begin()) - 1, a_.size() - 1);
  }

  double CubicSpline2d::eval(double x) const
  {
    const std::size_t i = piece_(x);
    const double t = x - x_[i];
    return a_[i] + t * (b_[i] + t * (c_[i] + t * d_[i]));
  }

  double CubicSpline2d::derivatives(double x, unsigned order) const
  {
    const std::size_t i = piece_(x);
    const double t = x - x_[i];
    switch (order)
    {
      case 1: return b_[i] + t * (2.0 * c_[i] + 3.0 * t * d_[i]);
      case 2: return 2.0 * c_[i] + 6.0 * t * d_[i];
      case 3: return 6.0 * d_[i];
      // A cubic has no derivative other than zero beyond the third.
      default:
        if (order == 0)
          throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                           "the order of a derivative must be at least 1");
        return 0.0;
    }
  }
}
