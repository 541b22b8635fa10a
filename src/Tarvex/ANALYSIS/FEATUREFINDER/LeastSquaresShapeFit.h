#pragma once
// Levenberg-Marquardt fit of a four-parameter peak shape, shared by the fitters' sources.

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>

#include <vector>

namespace Tarvex::Internal
{
  /// `Shape::evaluate(x, p, gradient)` returns the shape's value at x for the parameters p and
  /// writes the four partial derivatives to `gradient`.
  template <typename Shape>
  class ShapeResiduals
  {
  public:
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum
    {
      InputsAtCompileTime = Eigen::Dynamic,
      ValuesAtCompileTime = Eigen::Dynamic
    };

    ShapeResiduals(const Shape& shape, const std::vector<double>& x, const std::vector<double>& y)
        : shape_(shape), x_(x), y_(y), jacobian_(static_cast<Eigen::Index>(x.size()), 4)
    {
    }

    int inputs() const { return 4; }
    int values() const { return static_cast<int>(x_.size()); }

    /// Residuals model - data. The derivatives are kept for df() at the same parameters, which
    /// is where the optimiser asks for them after an accepted step. Non-finite values stop the fit.
    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& residuals) const
    {
      double gradient[4];
      for (Eigen::Index i = 0; i < residuals.size(); ++i)
      {
        residuals[i] = shape_.evaluate(x_[i], p, gradient) - y_[i];
        for (int k = 0; k < 4; ++k) jacobian_(i, k) = gradient[k];
      }
      jacobian_at_ = p;
      return residuals.allFinite() && jacobian_.allFinite() ? 0 : -1;
    }

    int df(const Eigen::VectorXd& p, Eigen::MatrixXd& jacobian) const
    {
      if (jacobian_at_.size() != p.size() || jacobian_at_ != p)
      {
        Eigen::VectorXd residuals(values());
        if ((*this)(p, residuals) < 0) return -1;
      }
      jacobian = jacobian_;
      return 0;
    }

  private:
    const Shape& shape_;
    const std::vector<double>& x_;
    const std::vector<double>& y_;
    mutable Eigen::MatrixXd jacobian_;
    mutable Eigen::VectorXd jacobian_at_;
  };

  /// Least-squares parameters of `shape` for the points (x, y), starting at `start`, with at most
  /// `max_evaluations` evaluations. Fewer points than parameters, or a fit that ends on
  /// non-finite parameters, give `start` back.
  template <typename Shape>
  Eigen::VectorXd fitShape(const Shape& shape, const std::vector<double>& x, const std::vector<double>& y,
                           const Eigen::VectorXd& start, int max_evaluations)
  {
    if (x.size() < static_cast<std::size_t>(start.size()) || max_evaluations < 1) return start;
    ShapeResiduals<Shape> residuals(shape, x, y);
    Eigen::LevenbergMarquardt<ShapeResiduals<Shape>> optimiser(residuals);
    optimiser.parameters.maxfev = max_evaluations;
    Eigen::VectorXd p = start;
    optimiser.minimize(p);
    return p.allFinite() ? p : start;
  }
}
