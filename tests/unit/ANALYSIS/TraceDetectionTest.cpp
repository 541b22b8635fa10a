// Trace detection in centroided maps and the split of traces into elution peaks.
#include <Tarvex/ANALYSIS/FEATUREFINDER/ElutionPeakDetection.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTraceDetection.h>
#include <Tarvex/CONCEPT/Exception.h>

#include "support/GaussianPeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Tarvex;

namespace
{
  // One Gaussian elution peak at a fixed drift position, which plantedMap stores as the m/z of its
  // peaks.
  struct PlantedTrace
  {
    double drift;
    double height;
    double rt;
    double sigma;
    std::vector<int> gaps;  // spectra without the peak
  };

  // Spectra at RT 0, 1, ..., 29 s; each planted trace gives a peak where it is at least 10;
  // noise peaks of intensity 5 lie at random drift positions, and one strong lone spike at 30 ms.
  PeakMap plantedMap(const std::vector<PlantedTrace>& traces)
  {
    PeakMap map;
    // The fixed seed repeats the same map on every run. A spectrum in a gap draws no jitter, so
    // changing a trace or its gaps also shifts the random positions that follow.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> position(15.0, 35.0);
    // At drift 20 a jitter of 0.002 is 100 ppm, well within the 1000 ppm that detect() allows.
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    for (int s = 0; s < 30; ++s)
    {
      MSSpectrum<Peak1D> spectrum;
      spectrum.setRT(s);
      for (const PlantedTrace& trace : traces)
      {
        if (std::find(trace.gaps.begin(), trace.gaps.end(), s) != trace.gaps.end()) continue;
        const double intensity = Tarvex::Test::GaussianPeak{trace.rt, trace.sigma, trace.height}(s);
        if (intensity >= 10.0) spectrum.push_back(Peak1D(trace.drift + jitter(random), static_cast<float>(intensity)));
      }
      for (int k = 0; k < 5; ++k) spectrum.push_back(Peak1D(position(random), 5.0f));
      if (s == 15) spectrum.push_back(Peak1D(30.0, 500.0f));
      // Peaks were added trace by trace and then as noise, but the detection refuses spectra that
      // are not sorted by position.
      spectrum.sortPeaksByMZ();
      map.push_back(spectrum);
    }
    return map;
  }

  std::vector<MassTrace> detect(const PeakMap& map, const Param& changes = Param())
  {
    MassTraceDetection detection;
    Param param = detection.getParameters();
    // Set before the update, so that a test can still override it through its changes.
    param.setValue("mass_error_ppm", 1000.0);
    param.update(changes);
    detection.setParameters(param);
    std::vector<MassTrace> traces;
    detection.run(map, traces);
    return traces;
  }

  // One trace with 41 points at RT 0 to 40: a peak of height 1000 at RT 10 and a second one as
  // given, both with sigma 2. The label is set because the split peaks derive theirs from it.
  MassTrace twoPeaks(double second_rt, float second_height)
  {
    std::vector<Peak2D> points;
    for (int i = 0; i <= 40; ++i)
    {
      const double intensity = Tarvex::Test::sumOf({{10.0, 2.0, 1000.0}, {second_rt, 2.0, second_height}}, i);
      points.emplace_back(i, 20.0, static_cast<float>(intensity));
    }
    MassTrace trace(points);
    trace.setLabel("T1");
    return trace;
  }

  std::vector<MassTrace> split(const std::vector<MassTrace>& traces, const Param& changes = Param())
  {
    ElutionPeakDetection detection;
    Param param = detection.getParameters();
    param.update(changes);
    detection.setParameters(param);
    std::vector<MassTrace> peaks;
    detection.detectPeaks(traces, peaks);
    return peaks;
  }

  Param one(const String& key, const DataValue& value)
  {
    Param param;
    param.setValue(key, value);
    return param;
  }
}

TEST(MassTraceDetection, FindsPlantedTracesAcrossShortGaps)
{
  // The first trace stays at 10 or more up to 2 * sqrt(2 * ln 100) = 6.07 s from its apex, hence
  // RT 4 to 16. For the second it is 4 * sqrt(2 * ln 30) = 10.4 s, so it starts at RT 12 and is
  // cut off by the end of the map.
  const PeakMap map = plantedMap({{20.0, 1000.0, 10.0, 2.0, {}}, {25.0, 300.0, 22.0, 4.0, {19, 20}}});
  const std::vector<MassTrace> traces = detect(map);
  ASSERT_EQ(traces.size(), 2u) << "noise below the threshold and the lone spike make no trace";
  EXPECT_EQ(traces[0].getLabel(), "T1");
  EXPECT_EQ(traces[1].getLabel(), "T2");
  EXPECT_NEAR(traces[0].getCentroidMZ(), 20.0, 0.002);
  EXPECT_NEAR(traces[0].getCentroidRT(), 10.0, 0.05);
  EXPECT_EQ(traces[0].getSize(), 13u);  // RT 4 to 16 reach the threshold
  EXPECT_NEAR(traces[1].getCentroidMZ(), 25.0, 0.002);
  EXPECT_EQ(traces[1].getSize(), 16u);  // RT 12 to 29 without 19 and 20
}

TEST(MassTraceDetection, TerminationAndLengthLimits)
{
  const PeakMap map = plantedMap({{25.0, 300.0, 22.0, 4.0, {19, 20}}});
  // Two misses in a row end a trace that allows one: the gap splits the trace.
  const std::vector<MassTrace> parts = detect(map, one("trace_termination_outliers", 1));
  ASSERT_EQ(parts.size(), 2u);
  // The part with the higher apex comes first, not the earlier one: the right part holds the apex
  // of 300 at RT 22, while the left part reaches only about 182 at RT 18.
  EXPECT_EQ(parts[0][0].getRT(), 21.0);
  EXPECT_EQ(parts[1].getPoints().back().getRT(), 18.0);

  for (const MassTrace& trace : detect(map, one("max_trace_length", 8.0))) EXPECT_LE(trace.getTraceLength(), 8.0);
  // The planted trace spans RT 12 to 29, so its 17 s fall short of the 30 s asked for.
  EXPECT_TRUE(detect(map, one("min_trace_length", 30.0)).empty());
  EXPECT_TRUE(detect(map, one("chrom_peak_snr", 31.0)).empty()) << "apex 300 is below 31 x noise 10";
  EXPECT_EQ(detect(map, one("trace_termination_criterion", "sample_rate")).size(), 1u);
  EXPECT_TRUE(detect(PeakMap()).empty());
}

TEST(MassTraceDetection, RequiresSortedInput)
{
  PeakMap map = plantedMap({{20.0, 1000.0, 10.0, 2.0, {}}});
  // The reversal is done on a copy, so that the second check starts from sorted peaks and breaks
  // only the RT order of the spectra.
  PeakMap unsorted_peaks = map;
  std::reverse(unsorted_peaks.getSpectra()[10].begin(), unsorted_peaks.getSpectra()[10].end());
  EXPECT_THROW(detect(unsorted_peaks), Exception::IllegalArgument);
  std::swap(map.getSpectra()[3], map.getSpectra()[4]);
  EXPECT_THROW(detect(map), Exception::IllegalArgument);
}

TEST(ElutionPeakDetection, SplitsAtDeepValleysOnly)
{
  // At RT 20 both peaks have fallen below 0.01, a clear valley. The sizes add up to all 41 points,
  // so the cut loses none.
  const std::vector<MassTrace> separate = split({twoPeaks(30.0, 600.0f)});
  ASSERT_EQ(separate.size(), 2u);
  EXPECT_EQ(separate[0].getLabel(), "T1.1");
  EXPECT_EQ(separate[1].getLabel(), "T1.2");
  EXPECT_EQ(separate[0].getSize() + separate[1].getSize(), 41u);
  for (const MassTrace& peak : separate) EXPECT_TRUE(peak.hasSmoothedIntensities());
  EXPECT_NEAR(separate[0].getCentroidRT(), 10.0, 0.1);
  EXPECT_NEAR(separate[1].getCentroidRT(), 30.0, 0.1);
  // Smoothing at half the expected width broadens a peak of FWHM 4.7 s only a little.
  MassTrace first = separate[0];
  // Widths add in squares: sqrt(4.71^2 + 2.5^2) gives about 5.33 s.
  EXPECT_NEAR(first.estimateFWHM(true), 4.71 * std::sqrt(1.0 + 0.25 * 25.0 / (4.71 * 4.71)), 0.2);

  // With the second peak at RT 14 the sum falls steadily, from about 1081 at RT 10 over 970 at 12
  // to 735 at 14. Without a valley the trace stays whole and its label gets no suffix.
  const std::vector<MassTrace> shoulder = split({twoPeaks(14.0, 600.0f)});
  ASSERT_EQ(shoulder.size(), 1u);
  EXPECT_EQ(shoulder[0].getLabel(), "T1");
  EXPECT_EQ(shoulder[0].getSize(), 41u);
}

TEST(ElutionPeakDetection, FiltersBySignalToNoiseAndWidth)
{
  const std::vector<MassTrace> traces{twoPeaks(30.0, 20.0f)};  // second apex 20 < 3 x 10
  EXPECT_EQ(split(traces).size(), 2u);
  EXPECT_EQ(split(traces, one("masstrace_snr_filtering", "true")).size(), 1u);
  EXPECT_TRUE(split(traces, one("min_fwhm", 10.0)).empty());
  // The bound of 10 s, which removed both peaks above, has no effect once width filtering is off.
  Param off = one("min_fwhm", 10.0);
  off.setValue("width_filtering", "off");
  EXPECT_EQ(split(traces, off).size(), 2u);
}

TEST(ElutionPeakDetection, AutomaticWidthBoundsDropOutliers)
{
  std::vector<MassTrace> traces;
  for (int k = 0; k < 9; ++k)
  {
    // Eight traces have sigma 2.0 to 2.7, a FWHM of about 4.7 to 6.4 s; the ninth, at about 28 s,
    // is the outlier to be dropped.
    const double sigma = k == 8 ? 12.0 : 2.0 + 0.1 * k;
    std::vector<Peak2D> points;
    for (int i = 0; i <= 80; ++i)
    {
      points.emplace_back(i, 20.0 + k, static_cast<float>(Tarvex::Test::GaussianPeak{40.0, sigma, 100.0}(i)));
    }
    traces.emplace_back(points);
  }
  ElutionPeakDetection detection;
  std::vector<MassTrace> kept;
  detection.filterByPeakWidth(traces, kept);
  ASSERT_EQ(kept.size(), 8u);
  for (const MassTrace& trace : kept) EXPECT_LT(trace.getFWHM(), 10.0);
  // The output still holds eight traces here, so this also shows that old content is cleared when
  // the input is empty.
  detection.filterByPeakWidth({}, kept);
  EXPECT_TRUE(kept.empty());
}
