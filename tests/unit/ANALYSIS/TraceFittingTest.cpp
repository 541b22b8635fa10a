// Fitting, scoring and cutting of traces, with a stand-in for the tool's options.
#include "support/TraceFixtures.h"

#include <Tarvex/CONCEPT/Factory.h>
#include <Tarvex/MATH/STATISTICS/WeightedTraceStatistics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  const EmgShape kTailing{2000.0, 50.0, 2.0, 3.0};
  const EmgShape kNarrow{500.0, 80.0, 1.5, 0.5};

  MassTrace noisyTrace(const EmgShape& shape, const String& label, unsigned seed)
  {
    return traceOf(sampledPeaks(shape, shape.centre - 3.0 * shape.sigma, 0.5, 50, 2.0, seed), 20.0, label);
  }

  struct FitRun
  {
    std::vector<MassTrace> traces;
    std::vector<TraceFitResult> results;
    std::string output;
  };

  FitRun runFit(const FakeFittingTool& tool, std::vector<MassTrace> traces)
  {
    FitRun run;
    run.traces = std::move(traces);
    std::ostringstream out;
    fitTraces(tool, run.traces, run.results, out);
    run.output = out.str();
    return run;
  }

  // Distance from `centre` to where `shape` falls to `level`, in steps of `step`.
  double walk(const std::function<double(double)>& shape, double centre, double level, double step, double direction)
  {
    double distance = 0.0;
    do distance += step;
    while (shape(centre + direction * distance) > level);
    return distance;
  }
}

TEST(FitTraces, TypeNoneLeavesTracesAndResults)
{
  const std::vector<MassTrace> traces{noisyTrace(kTailing, "T1", 1), traceOf({Peak1D(3.0, 1.0f)})};
  FitRun run;
  run.traces = traces;
  run.results.resize(1);
  run.results[0].fit_quality = 0.25;
  std::ostringstream out;
  fitTraces(FakeFittingTool("None"), run.traces, run.results, out);
  ASSERT_EQ(run.traces.size(), 2u);
  EXPECT_EQ(run.traces[0].getPoints(), traces[0].getPoints());
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0].fit_quality, 0.25);
  EXPECT_TRUE(out.str().empty());
}

TEST(FitTraces, DroppedTracesKeepTracesAndResultsParallel)
{
  std::vector<Peak2D> one_rt{Peak2D(7.0, 20.0, 10.0f), Peak2D(7.0, 20.0, 30.0f)};
  const std::vector<MassTrace> traces{noisyTrace(kTailing, "T1", 1), traceOf({Peak1D(3.0, 50.0f)}, 20.0, "T2"),
                                      MassTrace(one_rt), MassTrace(), noisyTrace(kNarrow, "T5", 2)};
  for (const char* type : {"EMG", "BiGauss"})
  {
    SCOPED_TRACE(type);
    // Cutoff 0: traces whose correlation is undefined (no spread in RT) count as -1 and go.
    const FitRun run = runFit(FakeFittingTool(type, 0.01, 0.0), traces);
    ASSERT_EQ(run.traces.size(), 2u);
    ASSERT_EQ(run.results.size(), 2u);
    EXPECT_EQ(run.traces[0].getLabel(), "T1");
    EXPECT_EQ(run.traces[1].getLabel(), "T5");
    const double heights[] = {EmgFitter1D::evaluate(51.6, 2000.0, 50.0, 2.0, 3.0),
                              EmgFitter1D::evaluate(80.3, 500.0, 80.0, 1.5, 0.5)};
    for (std::size_t i = 0; i < 2; ++i)
    {
      EXPECT_NEAR(run.results[i].height_rt, heights[i], 0.05 * heights[i]) << i;
      EXPECT_GT(run.results[i].fit_quality, 0.95) << i;
    }
    // Two report lines per kept trace would need smoothed intensities; these have none.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2);
  }
}

namespace
{
  // An EMG fitter whose models are scaled down to about 1e-170: at the points their spread
  // squared underflows to 0 while their covariance with the data does not.
  class VanishingEmgFitter : public EmgFitter1D
  {
  public:
    static Fitter1D* create() { return new VanishingEmgFitter(); }

    double fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model) override
    {
      const double quality = EmgFitter1D::fitModel(set, model);
      std::vector<double> samples = model->getSamples();
      for (double& sample : samples) sample *= 1e-170;
      model = std::make_unique<InterpolationModel>(model->getName(), model->lowerBound(),
                                                   model->getInterpolationStep(), samples, model->centrePosition(),
                                                   model->getShapeParameters());
      return quality;
    }
  };
}

TEST(FitTraces, CorrelationThatIsNoFiniteNumberIsAFailedFit)
{
  struct RealFittersAfterwards
  {
    ~RealFittersAfterwards() { Fitter1D::registerChildren(); }
  } restore;
  Factory<Fitter1D>::registerProduct(EmgFitter1D::getProductName(), &VanishingEmgFitter::create);
  const FitRun run = runFit(FakeFittingTool("EMG", 0.01, 0.5), {noisyTrace(kTailing, "T1", 1)});
  EXPECT_TRUE(run.traces.empty());
  EXPECT_TRUE(run.results.empty()) << "fit quality " << run.results[0].fit_quality;
}

TEST(FitTraces, CutoffAndMinimumFraction)
{
  const std::vector<MassTrace> traces{noisyTrace(kTailing, "T1", 3)};
  EXPECT_EQ(runFit(FakeFittingTool("EMG", 0.01, 0.9), traces).results.size(), 1u);
  EXPECT_TRUE(runFit(FakeFittingTool("EMG", 0.01, 1.0), traces).results.empty()) << "noise keeps q below 1";

  const FitRun all = runFit(FakeFittingTool("EMG", 0.0, 0.5), traces);
  ASSERT_EQ(all.traces.size(), 1u);
  EXPECT_EQ(all.traces[0].getSize(), 50u) << "fraction 0 keeps every point";

  const FitRun half = runFit(FakeFittingTool("EMG", 0.5, 0.5), traces);
  ASSERT_EQ(half.traces.size(), 1u);
  EXPECT_LT(half.traces[0].getSize(), 25u);
  for (const Peak2D& point : half.traces[0])
  {
    EXPECT_GE(EmgFitter1D::evaluate(point.getRT(), 2000.0, 50.0, 2.0, 3.0), 0.45 * half.results[0].height_rt);
  }
  // The cut trace has new centroids; sdev_rt stays that of the whole trace.
  WeightedTraceStatistics whole;
  std::vector<double> rts;
  for (const Peak2D& point : traces[0]) rts.push_back(point.getRT());
  whole.update(traces[0].getPoints(), rts);
  EXPECT_DOUBLE_EQ(half.results[0].sdev_rt, std::sqrt(whole.variance));
  EXPECT_NE(half.traces[0].getCentroidRT(), traces[0].getCentroidRT());

  // No point reaches the model's centre value: the trace goes with its result.
  const FitRun none = runFit(FakeFittingTool("EMG", 1.0, 0.5), traces);
  EXPECT_TRUE(none.traces.empty());
  EXPECT_TRUE(none.results.empty());
}

TEST(FitTraces, NoiseFreeTraceWithoutExtensionScoresOne)
{
  FakeFittingTool tool("BiGauss", 0.01, 0.9999);
  tool.parameters().setValue("algorithm:fitter:bigauss:tolerance_stdev_bounding_box", 0.0);
  tool.parameters().setValue("algorithm:fitter:bigauss:interpolation_step", 0.01);
  const BiGaussShape shape{300.0, 40.0, 2.0, 3.0};
  const FitRun run = runFit(tool, {traceOf(sampledPeaks(shape, 32.0, 0.5, 40))});
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_NEAR(run.results[0].fit_quality, 1.0, 1e-6);
}

TEST(FitTraces, TailingFactorOfTheFit)
{
  // Noise-free traces: the model follows the shape, so its 10 % distances are the shape's.
  const double spacing = 0.05;
  for (const EmgShape& shape : {kTailing, kNarrow})
  {
    const auto peaks = sampledPeaks(shape, shape.centre - 4.0 * shape.sigma, 0.25, 80);
    const FitRun run = runFit(FakeFittingTool("EMG", 0.01, 0.5, spacing), {traceOf(peaks)});
    ASSERT_EQ(run.results.size(), 1u);
    const double height = run.results[0].height_rt;
    // Apex of the true shape, found on a fine grid.
    double centre = shape.centre;
    for (double x = shape.centre; x < shape.centre + 3.0 * shape.tau; x += 1e-4)
    {
      if (shape(x) > shape(centre)) centre = x;
    }
    const double expected = walk(shape, centre, 0.1 * height, spacing, 1.0) / walk(shape, centre, 0.1 * height, spacing, -1.0);
    EXPECT_NEAR(run.results[0].tailing_factor_rt_fit, expected, 0.05 * expected);
    EXPECT_GT(run.results[0].tailing_factor_rt_fit, 1.0) << "an EMG tails to the right";
  }
  // A zero scan spacing cannot walk: the value is not a number, and the fit ends.
  const FitRun flat = runFit(FakeFittingTool("EMG", 0.01, 0.5, 0.0), {noisyTrace(kTailing, "T1", 4)});
  ASSERT_EQ(flat.results.size(), 1u);
  EXPECT_TRUE(std::isnan(flat.results[0].tailing_factor_rt_fit));
}

TEST(FitTraces, TailingFactorOfTheDataAndReportLines)
{
  // Apex at RT 3; 10 % of it is first reached at RT 1 on the left and RT 7 on the right.
  const std::vector<float> values{1, 5, 20, 100, 50, 30, 20, 9, 1};
  Fitter1D::RawDataArrayType peaks;
  for (std::size_t i = 0; i < values.size(); ++i) peaks.emplace_back(static_cast<double>(i), values[i]);
  const FakeFittingTool tool("EMG", 0.0, 0.0);

  const FitRun raw = runFit(tool, {traceOf(peaks)});
  ASSERT_EQ(raw.results.size(), 1u);
  EXPECT_DOUBLE_EQ(raw.results[0].tailing_factor_rt_data, (7.0 - 3.0) / (3.0 - 1.0));
  std::ostringstream expected_raw;
  expected_raw << "center_idx_rt: 3 centroid rt: " << raw.traces[0].getCentroidRT() << "\n";
  EXPECT_EQ(raw.output, expected_raw.str());

  // With smoothed intensities the reference is the centroid RT, weighted by them.
  MassTrace smoothed_trace = traceOf(peaks);
  smoothed_trace.setSmoothedIntensities(std::vector<double>(values.begin(), values.end()));
  const FitRun smoothed = runFit(tool, {smoothed_trace});
  ASSERT_EQ(smoothed.results.size(), 1u);
  double weight = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) weight += values[i], sum += values[i] * static_cast<double>(i);
  const double centroid = sum / weight;
  EXPECT_DOUBLE_EQ(smoothed.traces[0].getCentroidRT(), centroid);
  EXPECT_DOUBLE_EQ(smoothed.results[0].tailing_factor_rt_data, (7.0 - centroid) / (centroid - 1.0));
  EXPECT_EQ(smoothed.traces[0].getSmoothedIntensities().size(), values.size());
  std::ostringstream expected_smoothed;
  expected_smoothed << "center_idx_rt: 3 centroid rt: " << centroid << "\n"
                    << "offset_l " << centroid - 1.0 << "  offset_r " << 7.0 - centroid
                    << " fit-quality: " << smoothed.results[0].fit_quality << "\n";
  EXPECT_EQ(smoothed.output, expected_smoothed.str());
}

TEST(FitTraces, WalksEndWhereTheStepsCannotMove)
{
  // At 2^54 doubles lie 4 apart: stepping by this trace's spacing 2 rounds back to the same RT
  // right of the trace, inside the wide box; a scan spacing of 1e-300 hardly moves from the centre.
  const double far = std::ldexp(1.0, 54);
  const MassTrace trace({Peak2D(far, 20.0, 100.0f), Peak2D(far + 4.0, 20.0, 60.0f)});
  FakeFittingTool tool("EMG", 0.0, 0.0, 1e-300);
  tool.parameters().setValue("algorithm:fitter:emg:tolerance_stdev_bounding_box", 10.0);
  const FitRun run = runFit(tool, {trace});
  ASSERT_LE(run.results.size(), 1u);
  if (!run.results.empty())
  {
    EXPECT_TRUE(std::isnan(run.results[0].tailing_factor_rt_fit));
  }
}
