// Peak-shape fitters: recovery of sampled shapes, stable evaluation, models and degenerate input.
#include "support/GaussianPeak.h"
#include "support/TraceFixtures.h"

#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  // Returns the model that fitModel hands back through its reference argument. An exception from
  // the fit passes through to the test.
  std::unique_ptr<InterpolationModel> fit(Fitter1D& fitter, const Fitter1D::RawDataArrayType& peaks)
  {
    std::unique_ptr<InterpolationModel> model;
    fitter.fitModel(peaks, model);
    return model;
  }

  // Statistics as the trace fitting hands them to the fitters.
  Param withStatistics(const Fitter1D& fitter, const Fitter1D::RawDataArrayType& peaks)
  {
    // Mean and variance are weighted by intensity. Intensities 1 and 3 at positions 1 and 3 give
    // the mean 10 / 4 = 2.5 and the variance (2.25 + 0.75) / 4 = 0.75. The intensities must not
    // add up to zero, or both become NaN.
    double weight = 0.0, sum = 0.0;
    for (const Peak1D& p : peaks) weight += p.getIntensity(), sum += p.getIntensity() * p.getPos();
    const double mean = sum / weight;
    double squares = 0.0;
    // Needs a second pass, because the deviations are taken from the finished mean.
    for (const Peak1D& p : peaks) squares += p.getIntensity() * (p.getPos() - mean) * (p.getPos() - mean);
    // Starts from the fitter's current parameters, so everything except the two statistics keeps
    // its value.
    Param param = fitter.getParameters();
    param.setValue("statistics:mean", mean);
    param.setValue("statistics:variance", squares / weight);
    return param;
  }

  double shapeValue(const InterpolationModel& model, const String& key)
  {
    return model.getShapeParameters().getValue(key);
  }
}

TEST(EmgFitter1D, RecoversSampledShapesWithinOnePercent)
{
  struct Case
  {
    EmgShape shape;
    double first;
    double step;
    std::size_t count;
  };
  // Each shape lists area, centre, sigma and tau, followed by the first position, the step and the
  // number of samples. The first case covers 40 to 64.5.
  const Case cases[] = {
      {{1000.0, 50.0, 2.0, 1.0}, 40.0, 0.5, 50},    // mild tailing
      {{250.0, 120.0, 1.5, 6.0}, 112.0, 0.6, 50},   // tail longer than the Gaussian
      {{5e6, 30.0, 3.0, 0.6}, 20.0, 0.5, 50},       // nearly symmetric, large intensities
      {{3.0, -2.0, 0.02, 0.05}, -2.1, 0.005, 60},   // small units
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "tau " << c.shape.tau << " sigma " << c.shape.sigma);
    const auto peaks = sampledPeaks(c.shape, c.first, c.step, c.count);
    // Statistics that do not describe the data (the defaults) are replaced by the data's own.
    for (bool statistics : {true, false})
    {
      // A new fitter for each round. Parameters set in the first round would otherwise still be
      // there in the round that tests the defaults.
      EmgFitter1D fitter;
      if (statistics) fitter.setParameters(withStatistics(fitter, peaks));
      const auto model = fit(fitter, peaks);
      EXPECT_NEAR(shapeValue(*model, "area"), c.shape.area, 0.01 * c.shape.area);
      // The centre is judged in units of sigma, since its own size says nothing about precision:
      // one percent of 120 would be 1.2, almost a whole sigma of 1.5.
      EXPECT_NEAR(shapeValue(*model, "centre"), c.shape.centre, 0.01 * c.shape.sigma);
      EXPECT_NEAR(shapeValue(*model, "sigma"), c.shape.sigma, 0.01 * c.shape.sigma);
      EXPECT_NEAR(shapeValue(*model, "tau"), c.shape.tau, 0.01 * c.shape.tau);
    }
  }
}

TEST(BiGaussFitter1D, RecoversSampledShapesWithinOnePercent)
{
  // Wider on the right, wider on the left, and symmetric.
  const BiGaussShape shapes[] = {{800.0, 60.0, 2.0, 4.0}, {50.0, 10.0, 3.0, 1.0}, {1e5, 200.0, 2.5, 2.5}};
  for (const BiGaussShape& shape : shapes)
  {
    SCOPED_TRACE(::testing::Message() << "sigma1 " << shape.sigma1 << " sigma2 " << shape.sigma2);
    // Sampling starts four left widths before the centre. For the first shape that is 52, and 50
    // points at a step of 0.4 end at 71.6, almost three right widths past the centre.
    const auto peaks = sampledPeaks(shape, shape.centre - 4.0 * shape.sigma1, 0.4, 50);
    BiGaussFitter1D fitter;
    Param param = withStatistics(fitter, peaks);
    // The starting widths are about 14 percent too large on the left and 16 percent too small on
    // the right, so a fitter that returned its start would miss the one percent tolerance.
    param.setValue("statistics:variance1", shape.sigma1 * shape.sigma1 * 1.3);  // a rough start
    param.setValue("statistics:variance2", shape.sigma2 * shape.sigma2 * 0.7);
    fitter.setParameters(param);
    const auto model = fit(fitter, peaks);
    EXPECT_NEAR(shapeValue(*model, "height"), shape.height, 0.01 * shape.height);
    EXPECT_NEAR(shapeValue(*model, "centre"), shape.centre, 0.01 * shape.sigma1);
    EXPECT_NEAR(shapeValue(*model, "sigma1"), shape.sigma1, 0.01 * shape.sigma1);
    EXPECT_NEAR(shapeValue(*model, "sigma2"), shape.sigma2, 0.01 * shape.sigma2);
    EXPECT_NEAR(model->centrePosition(), shape.centre, 1e-6 * shape.sigma1);
  }
}

TEST(EmgFitter1D, EvaluatesWithoutOverflow)
{
  // The usual product of an exponential and erfc. Its exponent contains s * s / (2 * t * t), which
  // grows without limit as the decay t becomes short against the width s.
  const auto plain = [](double x, double a, double mu, double s, double t) {
    return a / (2.0 * t) * std::exp(s * s / (2.0 * t * t) - (x - mu) / t) *
           std::erfc((s / t - (x - mu) / s) / std::sqrt(2.0));
  };
  // Where the plain form is finite both agree.
  for (double x : {-3.0, 0.0, 0.5, 2.0, 8.0, 30.0})
  {
    EXPECT_NEAR(EmgFitter1D::evaluate(x, 2.0, 0.0, 1.0, 1.5), plain(x, 2.0, 0.0, 1.0, 1.5), 1e-12) << x;
  }
  // A decay much shorter than the Gaussian: the plain form overflows to inf * 0, the curve is
  // the Gaussian of the same area.
  const double sigma = 2.0, tau = 0.01;
  // The exponent is 20000 - 100 = 19900, which overflows to infinity, while erfc of about 141
  // underflows to zero; their product is NaN.
  EXPECT_TRUE(std::isnan(plain(1.0, 1.0, 0.0, sigma, tau)));
  for (double x : {-6.0, -1.0, 0.0, 1.0, 6.0})
  {
    // This height gives the Gaussian the area 1, the same as the area passed to evaluate.
    const double gaussian = GaussianPeak{0.0, sigma, 1.0 / (sigma * std::sqrt(2.0 * M_PI))}(x);
    // Evaluated at x + tau because the exponential decay moves the mean of the curve to the right
    // by tau. Without the shift the steep flanks would differ by more than the tolerance.
    EXPECT_NEAR(EmgFitter1D::evaluate(x + tau, 1.0, 0.0, sigma, tau), gaussian, 1e-3 * gaussian) << x;
  }
  // Far tails are finite and fall off.
  for (double x : {-1e6, -200.0, 200.0, 1e6})
  {
    // With tau = 3 the curve at 200 has fallen to the order of exp(-66), far below the limit
    // checked next. At 1e6 either factor of the plain form may leave the range of double.
    const double value = EmgFitter1D::evaluate(x, 1.0, 0.0, 1.0, 3.0);
    EXPECT_TRUE(std::isfinite(value) && value >= 0.0 && value < 1e-10) << x;
  }
}

TEST(Fitter1D, ModelIsZeroOutsideItsBox)
{
  const EmgShape shape{100.0, 10.0, 1.0, 1.0};
  const auto peaks = sampledPeaks(shape, 5.0, 0.25, 50);
  EmgFitter1D fitter;
  Param param = withStatistics(fitter, peaks);
  // Two standard deviations make a box narrower than the data: the mean is near 11 and the
  // deviation near 1.4, while the samples run from 5 to 17.25. Both bounds therefore test the
  // widening.
  param.setValue("tolerance_stdev_bounding_box", 2.0);
  fitter.setParameters(param);
  const auto model = fit(fitter, peaks);
  const double mean = param.getValue("statistics:mean");
  const double sd = std::sqrt(static_cast<double>(param.getValue("statistics:variance")));
  // The box is the mean plus and minus two standard deviations, widened to the data.
  EXPECT_DOUBLE_EQ(model->lowerBound(), std::min(mean - 2.0 * sd, 5.0));
  // Only checked from below, so the model may reach past the last sample.
  EXPECT_GE(model->upperBound(), std::max(mean + 2.0 * sd, 5.0 + 0.25 * 49));
  EXPECT_GT(model->getIntensity(model->lowerBound()), 0.0);
  // nextafter gives the neighbouring double, so the drop to zero has to come directly at the
  // bound, without any slack.
  EXPECT_EQ(model->getIntensity(std::nextafter(model->lowerBound(), -1e9)), 0.0);
  EXPECT_EQ(model->getIntensity(std::nextafter(model->upperBound(), 1e9)), 0.0);
  EXPECT_EQ(model->getIntensity(std::numeric_limits<double>::quiet_NaN()), 0.0);
  // Between the samples the model interpolates the curve closely; its centre is the apex.
  EXPECT_NEAR(model->getIntensity(11.03), shape(11.03), 1e-3 * shape(11.03));
  // The exponential tail pulls the apex to the right of the Gaussian centre.
  EXPECT_GT(model->centrePosition(), shape.centre);
  EXPECT_GE(model->getIntensity(model->centrePosition()), model->getIntensity(model->centrePosition() + 0.05));
  EXPECT_GE(model->getIntensity(model->centrePosition()), model->getIntensity(model->centrePosition() - 0.05));
}

TEST(Fitter1D, DegenerateInputEndsWithAModelOrAnException)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows without a remark are all zero, flat, with NaN as an intensity or a position, and with
  // negative intensities plus a point at 1e9 far from the others.
  const Fitter1D::RawDataArrayType cases[] = {
      {Peak1D(5.0, 100.0f)},                                       // one point
      {Peak1D(5.0, 100.0f), Peak1D(5.0, 80.0f), Peak1D(5.0, 90.0f)},  // one RT
      {Peak1D(1.0, 0.0f), Peak1D(2.0, 0.0f), Peak1D(3.0, 0.0f), Peak1D(4.0, 0.0f), Peak1D(5.0, 0.0f)},
      {Peak1D(1.0, 7.0f), Peak1D(2.0, 7.0f), Peak1D(3.0, 7.0f), Peak1D(4.0, 7.0f), Peak1D(5.0, 7.0f)},
      {Peak1D(1.0, 10.0f), Peak1D(2.0, static_cast<float>(nan)), Peak1D(nan, 5.0f), Peak1D(3.0, 30.0f),
       Peak1D(4.0, 20.0f), Peak1D(5.0, 5.0f)},
      {Peak1D(1.0, -5.0f), Peak1D(2.0, 40.0f), Peak1D(3.0, -30.0f), Peak1D(4.0, 20.0f), Peak1D(1e9, 1.0f)},
  };
  for (bool bigauss : {false, true})
  {
    for (const auto& peaks : cases)
    {
      SCOPED_TRACE(::testing::Message() << (bigauss ? "bi-Gaussian" : "EMG") << ", " << peaks.size() << " points");
      std::unique_ptr<Fitter1D> fitter(bigauss ? BiGaussFitter1D::create() : EmgFitter1D::create());
      Param param = fitter->getParameters();
      // statistics that describe none of the points
      param.setValue("statistics:mean", 1e12);
      param.setValue("statistics:variance", 0.0);
      fitter->setParameters(param);
      std::unique_ptr<InterpolationModel> model;
      fitter->fitModel(peaks, model);
      ASSERT_TRUE(model);
      // The point at 1e9 stretches the box enormously. The number of samples must stay bounded and
      // not grow with width divided by step.
      EXPECT_LE(model->getSamples().size(), 100001u);
      for (double sample : model->getSamples()) EXPECT_TRUE(std::isfinite(sample));
      EXPECT_TRUE(std::isfinite(model->centrePosition()));
    }
    std::unique_ptr<Fitter1D> fitter(bigauss ? BiGaussFitter1D::create() : EmgFitter1D::create());
    std::unique_ptr<InterpolationModel> model;
    EXPECT_THROW(fitter->fitModel({}, model), Exception::IllegalArgument);
    // A single point at a NaN position leaves nothing to fit and is treated like empty input.
    EXPECT_THROW(fitter->fitModel({Peak1D(nan, 1.0f)}, model), Exception::IllegalArgument);
    // Neither failed call may leave a model behind.
    EXPECT_FALSE(model);
  }
}

TEST(Fitter1D, FewEvaluationsStillGiveAModel)
{
  const EmgShape shape{100.0, 10.0, 1.0, 2.0};
  const auto peaks = sampledPeaks(shape, 5.0, 0.25, 50, 2.0);
  EmgFitter1D fitter;
  Param param = withStatistics(fitter, peaks);
  // One iteration is not enough to converge from rough statistics. The fitter is expected to hand
  // back a usable model all the same, so the shape itself is not checked.
  param.setValue("max_iteration", 1);
  fitter.setParameters(param);
  const auto model = fit(fitter, peaks);
  EXPECT_GT(model->getIntensity(model->centrePosition()), 0.0);
}
