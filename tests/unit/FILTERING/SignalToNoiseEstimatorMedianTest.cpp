#include <Tarvex/FILTERING/NOISEESTIMATION/SignalToNoiseEstimatorMedian.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <tuple>

using namespace Tarvex;

namespace
{
  using Estimator = SignalToNoiseEstimatorMedian<MSSpectrum<>>;

  MSSpectrum<> spectrumOf(const std::vector<float>& intensities)
  {
    MSSpectrum<> s;
    for (std::size_t i = 0; i < intensities.size(); ++i) s.push_back(Peak1D(static_cast<double>(i), intensities[i]));
    return s;
  }

  Estimator estimatorWith(std::initializer_list<std::pair<const char*, DataValue>> values)
  {
    Estimator e;
    Param p = e.getParameters();
    for (const auto& [key, value] : values) p.setValue(key, value);
    e.setParameters(p);
    return e;
  }

  /// Captures what the log streams and std::cerr receive while alive.
  struct Capture
  {
    std::ostringstream text;
    std::streambuf* old_err = std::cerr.rdbuf(text.rdbuf());
    std::streambuf* old_warn = Log_warn.rdbuf(text.rdbuf()); // may be std::cerr itself
    ~Capture()
    {
      Log_warn.rdbuf(old_warn);
      std::cerr.rdbuf(old_err);
    }
  };
}

TEST(SignalToNoiseEstimatorMedian, RatioIsIntensityOverWindowMedian)
{
  // 20 points of 10 with one peak of 100: the median bin holds 10.
  std::vector<float> x(20, 10.0f);
  x[10] = 100.0f;
  const MSSpectrum<> s = spectrumOf(x);
  Estimator e = estimatorWith({{"auto_mode", -1}, {"max_intensity", 100}, {"bin_count", 10}});
  e.estimateSpectrum(s);
  // Bin width 10: intensity 10 falls into bin 1, whose value is 15.
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[10]), 100.0 / 15.0);
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[0]), 10.0 / 15.0);
  EXPECT_DOUBLE_EQ(e.ratioAt(s.begin() + 3), 10.0 / 15.0);
}

TEST(SignalToNoiseEstimatorMedian, SparseWindowsAndNoiseFloor)
{
  const MSSpectrum<> s = spectrumOf({0.2f, 0.5f, 0.8f, 0.1f, 0.3f, 0.4f, 0.6f, 0.7f, 0.9f, 0.5f, 0.2f, 0.4f});
  Capture quiet;
  Estimator dense = estimatorWith({{"win_len", 100.0}});
  dense.estimateSpectrum(s);
  // Noise never drops below 1: the ratios are the intensities themselves.
  for (const Peak1D& p : s) EXPECT_NEAR(dense.ratioOfPeak(p), p.getIntensity(), 1e-7);

  Estimator sparse = estimatorWith({{"win_len", 2.0}});
  sparse.estimateSpectrum(s);
  EXPECT_LT(sparse.ratioOfPeak(s[5]), 1e-19);
  EXPECT_DOUBLE_EQ(sparse.getSparseWindowPercent(), 100.0);
}

TEST(SignalToNoiseEstimatorMedian, WarningsAndTheirSwitch)
{
  // A manual maximum far too small puts every median into the last bin; a narrow window makes
  // every window sparse.
  const MSSpectrum<> s = spectrumOf(std::vector<float>(30, 500.0f));
  for (const char* write : {"true", "false"})
  {
    Capture log;
    Estimator last_bin = estimatorWith({{"auto_mode", -1}, {"max_intensity", 10}, {"min_required_elements", 3},
                                        {"win_len", 5.0}, {"write_log_messages", write}});
    last_bin.estimateSpectrum(s);
    EXPECT_DOUBLE_EQ(last_bin.getHistogramRightmostPercent(), 100.0);
    Estimator sparse = estimatorWith({{"win_len", 2.0}, {"write_log_messages", write}});
    sparse.estimateSpectrum(s);
    const bool expected = String(write) == "true";
    EXPECT_EQ(log.text.str().find("% of all Signal-to-Noise estimates are too high") != std::string::npos, expected);
    EXPECT_EQ(log.text.str().find("% of all windows were sparse") != std::string::npos, expected);
  }
}

TEST(SignalToNoiseEstimatorMedian, MaximumModes)
{
  const MSSpectrum<> s = spectrumOf({5, 7, 9, 11, 13});
  Estimator manual = estimatorWith({{"auto_mode", -1}});
  try
  {
    manual.estimateSpectrum(s);
    FAIL() << "manual mode without a maximum must throw";
  }
  catch (const Exception::InvalidValue& e)
  {
    EXPECT_EQ(e.getLine(), 267);
    EXPECT_NE(std::string(e.what()).find("auto_mode is on MANUAL! max_intensity is <=0."), std::string::npos);
  }

  // Percentile mode over 5 points: the walk stops within the points, the ratios exist.
  Estimator percentile = estimatorWith({{"auto_mode", 1}, {"min_required_elements", 1}});
  percentile.estimateSpectrum(s);
  EXPECT_GT(percentile.ratioOfPeak(s[4]), 0.0);

  // Percentile mode over intensities below 1, zero and negative ones: no division by zero,
  // no histogram index outside its bins.
  for (const std::vector<float>& odd : {std::vector<float>{0, 0, 0, 0, 0, 0}, std::vector<float>{-3, 0.5f, 0.2f, -1, 0.9f, 0.1f}})
  {
    const MSSpectrum<> t = spectrumOf(odd);
    Estimator e = estimatorWith({{"auto_mode", 1}, {"min_required_elements", 1}});
    e.estimateSpectrum(t);
    for (const Peak1D& p : t) EXPECT_TRUE(std::isfinite(e.ratioOfPeak(p)));
  }
}

TEST(SignalToNoiseEstimatorMedian, NegativeMaximumGivesNoRatios)
{
  // The 0th percentile ends before the first bin: a negative maximum.
  const MSSpectrum<> s = spectrumOf({5, 7, 9, 11, 13});
  Capture log;
  Estimator e = estimatorWith({{"auto_mode", 1}, {"auto_max_percentile", 0}, {"write_log_messages", "false"}});
  e.estimateSpectrum(s);
  EXPECT_NE(log.text.str().find("TODO SignalToNoiseEstimatorMedian: the max_intensity_ value should be positive! "),
            std::string::npos);
  EXPECT_EQ(e.ratioOfPeak(s[2]), 0.0);
}

TEST(SignalToNoiseEstimatorMedian, SharedPositionsAndLookupsAfterParameterChange)
{
  MSSpectrum<> s = spectrumOf(std::vector<float>(15, 10.0f));
  s.insert(s.begin() + 8, Peak1D(7.0, 40.0f)); // same position as s[7]
  Estimator e = estimatorWith({{"auto_mode", -1}, {"max_intensity", 30}, {"bin_count", 3}});
  e.estimateSpectrum(s);
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[7]), e.ratioOfPeak(s[8]));
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[8]), 40.0 / 15.0);
  EXPECT_EQ(e.ratioOfPeak(Peak1D(3.5, 1.0f)), 0.0); // never estimated

  // A new bin layout is applied at the next lookup, over the remembered range.
  Param p = e.getParameters();
  p.setValue("bin_count", 6);
  e.setParameters(p);
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[0]), 10.0 / 12.5);
}

TEST(SignalToNoiseEstimatorMedian, ChromatogramPeaksKeepDoublePrecision)
{
  MSSpectrum<ChromatogramPeak> s;
  for (int i = 0; i < 12; ++i) s.push_back(ChromatogramPeak(i, 10.000000001));
  SignalToNoiseEstimatorMedian<MSSpectrum<ChromatogramPeak>> e;
  e.estimateSpectrum(s);
  EXPECT_DOUBLE_EQ(e.ratioOfPeak(s[0]), 10.000000001 / 10.5);
}

TEST(SignalToNoiseEstimatorMedian, SlidingMedianEqualsWalkFromFirstBin)
{
  // Reference: the histogram of each window built afresh and walked from the first bin.
  std::mt19937 rng(17);
  std::exponential_distribution<float> intensity(0.02f);
  std::uniform_real_distribution<double> step(0.05, 1.5);
  MSSpectrum<> s;
  double x = 0.0;
  for (int i = 0; i < 800; ++i) s.push_back(Peak1D(x += step(rng), intensity(rng) * (i % 97 == 0 ? 20.0f : 1.0f)));

  for (const auto& [win_len, bins, max_intensity] : {std::tuple{10.0, 30, 200}, {50.0, 7, 40}, {3.0, 100, 500}})
  {
    Estimator e = estimatorWith({{"auto_mode", -1}, {"max_intensity", max_intensity}, {"win_len", win_len},
                                 {"bin_count", bins}, {"min_required_elements", 3}, {"write_log_messages", "false"}});
    e.estimateSpectrum(s);
    const double width = std::max(static_cast<double>(max_intensity) / bins, 1.0);
    for (std::size_t c = 0; c < s.size(); ++c)
    {
      std::vector<int> histogram(bins, 0);
      int count = 0;
      for (const Peak1D& p : s)
      {
        if (p.getPos() < s[c].getPos() - win_len / 2 || p.getPos() > s[c].getPos() + win_len / 2) continue;
        histogram[std::min(bins - 1, static_cast<int>(p.getIntensity() / width))]++;
        ++count;
      }
      double noise = 1e20;
      if (count >= 3)
      {
        int bin = -1, sum = 0;
        while (bin < bins - 1 && sum < (count + 1) / 2) sum += histogram[++bin];
        noise = std::max((bin + 0.5) * width, 1.0);
      }
      ASSERT_DOUBLE_EQ(e.ratioOfPeak(s[c]), s[c].getIntensity() / noise) << "point " << c << " win_len " << win_len;
    }
  }
}
