// EMG fits of noisy traces against lmfit's ExponentialGaussianModel (python3-lmfit) on the same
// points: both minimise the same sum of squares, so centre, sigma and tau must agree.
#include "support/TraceFixtures.h"
#include "support/TempDirectory.h"

#include <Tarvex/MATH/STATISTICS/WeightedTraceStatistics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  // One trace a line: x values, then y values, each list separated by spaces, the lists by ";".
  // Prints "center sigma tau" per trace ("nan nan nan" where lmfit fails), or nothing without lmfit.
  const char* kLmfitScript = R"(import sys
try:
    import numpy as np
    from lmfit.models import ExponentialGaussianModel
except ImportError:
    sys.exit(0)
model = ExponentialGaussianModel()
for line in open(sys.argv[1]):
    xs, ys = line.split(";")
    x = np.array(xs.split(), dtype=float)
    y = np.array(ys.split(), dtype=float)
    w = np.clip(y, 0, None)
    mean = np.sum(w * x) / np.sum(w)
    sd = np.sqrt(np.sum(w * (x - mean) ** 2) / np.sum(w))
    params = model.make_params(amplitude=np.trapz(np.clip(y, 0, None), x), center=mean - 0.5 * sd,
                               sigma=0.7 * sd, gamma=1.0 / (0.5 * sd))
    try:
        p = model.fit(y, params, x=x).params
        print(repr(p["center"].value), repr(p["sigma"].value), repr(1.0 / p["gamma"].value))
    except ValueError as error:
        print("nan nan nan")  # lmfit's plain EMG formula overflowed
)";

  struct Fit
  {
    // lmfit describes the tail by the rate gamma. The script prints 1 / gamma, so tau means the
    // same in both fits.
    double centre, sigma, tau;
  };

  // Writes the traces to a file, runs the script on it and reads back one result per trace, in
  // order. The result is empty if the script cannot be started or prints nothing.
  std::vector<Fit> lmfitFits(const std::vector<Fitter1D::RawDataArrayType>& traces)
  {
    TempDirectory directory;
    std::ofstream data(directory.file("traces.txt"));
    // 17 significant digits bring a double back unchanged, so both fits see the same points.
    data.precision(17);
    for (const auto& trace : traces)
    {
      for (const Peak1D& peak : trace) data << peak.getPos() << ' ';
      data << ';';
      for (const Peak1D& peak : trace) data << static_cast<double>(peak.getIntensity()) << ' ';
      data << '\n';
    }
    // The file must be flushed and closed before the script opens it, or the script could read a
    // truncated list.
    data.close();
    const std::string script = directory.write("fit.py", kLmfitScript);
    const std::string command = "/usr/bin/python3 " + script + " " + directory.file("traces.txt") + " 2>/dev/null";
    std::vector<Fit> fits;
    // fscanf also parses "nan", so a trace on which lmfit failed keeps its place in the list and
    // later results stay aligned with their traces.
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
      Fit fit{};
      while (std::fscanf(pipe, "%lf %lf %lf", &fit.centre, &fit.sigma, &fit.tau) == 3) fits.push_back(fit);
      ::pclose(pipe);
    }
    return fits;
  }

  // Runs our fitter on the same points. The intensity-weighted mean and variance of the trace are
  // computed first, because they are passed in as parameters and must be set before fitModel is
  // called.
  Fit ourFit(const Fitter1D::RawDataArrayType& peaks)
  {
    MassTrace trace = traceOf(peaks);
    WeightedTraceStatistics statistics;
    std::vector<double> rts;
    for (const Peak1D& peak : peaks) rts.push_back(peak.getPos());
    statistics.update(trace.getPoints(), rts);
    EmgFitter1D fitter;
    Param param = fitter.getParameters();
    param.setValue("statistics:mean", statistics.mean);
    param.setValue("statistics:variance", statistics.variance);
    fitter.setParameters(param);
    std::unique_ptr<InterpolationModel> model;
    fitter.fitModel(peaks, model);
    const Param& shape = model->getShapeParameters();
    // The values are copied into the result here, before the model that supplied them is destroyed
    // at the end of the function.
    return {shape.getValue("centre"), shape.getValue("sigma"), shape.getValue("tau")};
  }
}

TEST(EmgFitter1D, AgreesWithLmfitOnNoisyTraces)
{
  std::vector<Fitter1D::RawDataArrayType> traces;
  // A fixed seed makes the traces repeatable. The draws share one generator, so adding or
  // reordering them changes the traces that follow.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> sigma_of(1.0, 3.0), ratio_of(0.4, 2.5), height_of(50.0, 5000.0);
  for (unsigned k = 0; k < 24; ++k)
  {
    const double sigma = sigma_of(random);
    const double tau = sigma * ratio_of(random);
    // The height of a peak of given area falls as its width grows, so scaling by sigma keeps
    // heights comparable between narrow and broad traces.
    const double area = height_of(random) * sigma;
    const EmgShape shape{area, 100.0, sigma, tau};
    const double noise = 0.01 * shape(100.0 + tau);
    // 50 points make 49 steps, running from three sigma before the centre to five tau after it to
    // cover the tail. For sigma = 2 and tau = 2 that is 94 to 110 in steps of about 0.33.
    traces.push_back(sampledPeaks(shape, 100.0 - 3.0 * sigma, (3.0 * sigma + 5.0 * tau) / 49.0, 50, noise, k + 1));
  }
  const std::vector<Fit> reference = lmfitFits(traces);
  if (reference.empty()) GTEST_SKIP() << "lmfit for /usr/bin/python3 is not available";
  // Results are paired with traces by index, so a script that stopped early must fail here.
  ASSERT_EQ(reference.size(), traces.size());
  std::size_t compared = 0;
  for (std::size_t k = 0; k < traces.size(); ++k)
  {
    if (std::isnan(reference[k].centre)) continue;
    ++compared;
    const Fit ours = ourFit(traces[k]);
    SCOPED_TRACE(::testing::Message() << "trace " << k << ": lmfit " << reference[k].centre << " "
                                      << reference[k].sigma << " " << reference[k].tau);
    // The centre is near 100, where a relative tolerance of one percent would allow an error of 1.
    // Measured in sigma the limit is much tighter: 0.02 for sigma = 2.
    EXPECT_NEAR(ours.centre, reference[k].centre, 0.01 * reference[k].sigma);
    EXPECT_NEAR(ours.sigma, reference[k].sigma, 0.01 * reference[k].sigma);
    EXPECT_NEAR(ours.tau, reference[k].tau, 0.01 * reference[k].tau);
  }
  // At most 4 of the 24 traces may be skipped, so the test cannot pass by comparing next to
  // nothing.
  EXPECT_GE(compared, 20u);
}
