/*
 * Checks erosion, dilation and the methods derived from them against a brute-force scan of each
 * window. Intensities are packed into an evenly spaced spectrum, filterSpectrum changes it in
 * place, and the intensities are read back. Exact comparison works because minima and maxima only
 * pick existing values, and the derived methods subtract the same floats on both sides. Further
 * tests cover how a length becomes an odd number of points, extreme lengths, and which spectrum
 * properties change.
 */
#include <Tarvex/FILTERING/BASELINE/MorphologicalFilter.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <gtest/gtest.h>

#include <random>

using namespace Tarvex;

namespace
{
  // The step matters for lengths in Thomson, which are measured in position units; a step of 0
  // puts all points at one position.
  MSSpectrum<> spectrumOf(const std::vector<float>& intensities, double step = 1.0)
  {
    MSSpectrum<> s;
    for (std::size_t i = 0; i < intensities.size(); ++i)
      s.push_back(Peak1D(static_cast<double>(i) * step, intensities[i]));
    return s;
  }

  std::vector<float> intensitiesOf(const MSSpectrum<>& s)
  {
    std::vector<float> out;
    for (const Peak1D& p : s) out.push_back(p.getIntensity());
    return out;
  }

  MorphologicalFilter filterFor(const String& method, double length, const String& unit = "DataPoints")
  {
    MorphologicalFilter filter;
    Param p;
    p.setValue("method", method);
    p.setValue("struc_elem_length", length);
    p.setValue("struc_elem_unit", unit);
    filter.setParameters(p);
    return filter;
  }

  std::vector<float> filtered(const String& method, double length, const std::vector<float>& x)
  {
    MSSpectrum<> s = spectrumOf(x);
    filterFor(method, length).filterSpectrum(s);
    return intensitiesOf(s);
  }

  /// Direct min/max over the clipped window, independent of the filter.
  std::vector<float> reference(const std::vector<float>& x, int s, bool erode)
  {
    // A window of s points reaches h to each side and is cut off at the ends: with s = 5, h is 2
    // and point 0 looks at points 0 to 2. Callers pass odd sizes, since an even s would act like s
    // - 1.
    const int n = static_cast<int>(x.size()), h = (s - 1) / 2;
    std::vector<float> out(x.size());
    for (int i = 0; i < n; ++i)
    {
      float m = x[std::max(0, i - h)];
      for (int j = std::max(0, i - h); j <= std::min(n - 1, i + h); ++j) m = erode ? std::min(m, x[j]) : std::max(m, x[j]);
      out[i] = m;
    }
    return out;
  }

  std::vector<float> randomIntensities(std::size_t n, std::mt19937& rng)
  {
    std::uniform_real_distribution<float> dist(0.0f, 1000.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    return x;
  }
}

TEST(MorphologicalFilter, BlockwiseEqualsDirectOverLengthsAndSizes)
{
  std::mt19937 rng(7);
  // The sizes include values next to element lengths, such as 6, 7 and 8 around 7, and many below
  // 152, where the 301-point window covers the whole spectrum from any centre.
  for (std::size_t n : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 11u, 12u, 13u, 20u, 31u, 64u, 100u, 257u, 1000u})
  {
    const std::vector<float> x = randomIntensities(n, rng);
    for (int s : {1, 3, 5, 7, 9, 11, 13, 21, 63, 101, 301})
    {
      SCOPED_TRACE("n=" + std::to_string(n) + " s=" + std::to_string(s));
      if (n < 2)
      {
        EXPECT_EQ(filtered("erosion", s, x), x); // 0 or 1 peak: unchanged
        continue;
      }
      const std::vector<float> e = reference(x, s, true), d = reference(x, s, false);
      EXPECT_EQ(filtered("erosion", s, x), e);
      EXPECT_EQ(filtered("erosion_simple", s, x), e);
      EXPECT_EQ(filtered("dilation", s, x), d);
      EXPECT_EQ(filtered("dilation_simple", s, x), d);
      const std::vector<float> opening = reference(e, s, false), closing = reference(d, s, true);
      EXPECT_EQ(filtered("opening", s, x), opening);
      EXPECT_EQ(filtered("closing", s, x), closing);
      std::vector<float> tophat(n), bothat(n), gradient(n);
      for (std::size_t i = 0; i < n; ++i)
      {
        tophat[i] = x[i] - opening[i];
        bothat[i] = closing[i] - x[i];
        gradient[i] = d[i] - e[i];
      }
      EXPECT_EQ(filtered("tophat", s, x), tophat);
      EXPECT_EQ(filtered("bothat", s, x), bothat);
      EXPECT_EQ(filtered("gradient", s, x), gradient);
    }
  }
}

TEST(MorphologicalFilter, EvenAndFractionalSizesBecomeOdd)
{
  const std::vector<float> x{5, 1, 9, 2, 8, 3, 7, 4, 6, 0, 5, 1};
  // 2 is raised to 3, and 4.9 is truncated to 4 and then raised to 5.
  EXPECT_EQ(filtered("erosion", 2.0, x), reference(x, 3, true));
  EXPECT_EQ(filtered("erosion", 4.9, x), reference(x, 5, true));
  // 0.5 points truncates to 0, made odd: 1; the element is the point itself.
  for (const char* method : {"erosion", "dilation", "opening", "closing"}) EXPECT_EQ(filtered(method, 0.5, x), x);
  // With a one-point element erosion and dilation both return the input, so these differences
  // vanish.
  for (const char* method : {"gradient", "tophat", "bothat"})
    EXPECT_EQ(filtered(method, 0.5, x), std::vector<float>(x.size(), 0.0f));
}

TEST(MorphologicalFilter, ThomsonLengthsGiveOddPointCounts)
{
  // (length, points, span) -> element size: ceil(L (n-1) / span), made odd.
  struct Case
  {
    double length;
    std::size_t n;
    double span;
    int size;
  };
  // Worked through: 0.5 * 10 / 1.0 = 5 stays 5; 0.5 * 20 / 2.5 = 4 becomes 5; 0.06 * 999 / 50 is
  // about 1.2, is rounded up to 2 and becomes 3.
  for (const Case& c : {Case{0.5, 11, 1.0, 5}, Case{0.5, 21, 2.5, 5}, Case{0.06, 1000, 50.0, 3}})
  {
    std::mt19937 rng(static_cast<unsigned>(c.n));
    const std::vector<float> x = randomIntensities(c.n, rng);
    MSSpectrum<> s = spectrumOf(x, c.span / static_cast<double>(c.n - 1));
    filterFor("erosion", c.length, "Thomson").filterSpectrum(s);
    EXPECT_EQ(intensitiesOf(s), reference(x, c.size, true)) << c.length << " over " << c.n;
  }
}

TEST(MorphologicalFilter, DegenerateElementSizesAreClamped)
{
  const std::vector<float> x{3, 1, 4, 1, 5, 9, 2, 6};
  // All peaks at one position: no finite Thomson size, a one-point element.
  MSSpectrum<> same = spectrumOf(x, 0.0);
  filterFor("erosion", 0.5, "Thomson").filterSpectrum(same);
  EXPECT_EQ(intensitiesOf(same), x);
  // Negative and huge lengths: one point, and the whole spectrum.
  EXPECT_EQ(filtered("dilation", -7.0, x), x);
  // 1e300 does not fit an int, so the size has to be limited before it is converted. Every window
  // then contains the 9.
  EXPECT_EQ(filtered("dilation", 1e300, x), std::vector<float>(x.size(), 9.0f));
}

TEST(MorphologicalFilter, BaselineShapes)
{
  const std::vector<float> flat(40, 12.5f);
  EXPECT_EQ(filtered("tophat", 7, flat), std::vector<float>(40, 0.0f));

  std::vector<float> peak(40, 10.0f);
  // The peak covers 3 points, fewer than the 7 of the element, so the opening cuts it down to the
  // baseline of 10 and the top-hat leaves 30 - 10 = 20 at the centre.
  peak[20] = 30.0f;
  peak[19] = peak[21] = 20.0f;
  std::vector<float> expected(40, 0.0f);
  expected[20] = 20.0f;
  expected[19] = expected[21] = 10.0f;
  EXPECT_EQ(filtered("tophat", 7, peak), expected);

  std::vector<float> dip(40, 10.0f);
  dip[15] = 4.0f;
  std::vector<float> depth(40, 0.0f);
  depth[15] = 6.0f;
  EXPECT_EQ(filtered("bothat", 5, dip), depth);

  std::mt19937 rng(3);
  // Each window contains its own centre, so its maximum is never below its minimum and the
  // gradient cannot be negative.
  for (float g : filtered("gradient", 9, randomIntensities(200, rng))) EXPECT_GE(g, 0.0f);
}

TEST(MorphologicalFilter, SetsProfileTypeAndKeepsPositions)
{
  MSSpectrum<> one = spectrumOf({42.0f});
  one.setType(SpectrumSettings::CENTROID);
  // A single peak keeps its intensity instead of becoming 42 - 42 = 0, yet the type is still set.
  filterFor("tophat", 3).filterSpectrum(one);
  EXPECT_EQ(one.getType(), SpectrumSettings::PROFILE);
  EXPECT_EQ(one[0].getIntensity(), 42.0f);

  MSExperiment<> map;
  map.addSpectrum(spectrumOf({1, 5, 2, 8, 3}, 0.25));
  map.addSpectrum(MSSpectrum<>());
  map[0].setRT(12.0);
  const MSExperiment<> before = map;
  filterFor("identity", 3).filterAllSpectra(map);
  for (std::size_t i = 0; i < map.size(); ++i)
  {
    EXPECT_EQ(map[i].getType(), SpectrumSettings::PROFILE);
    // The casts limit the comparison to the peaks, leaving out settings such as the type, which
    // filtering sets.
    EXPECT_EQ(static_cast<const std::vector<Peak1D>&>(map[i]), static_cast<const std::vector<Peak1D>&>(before[i]));
  }
  EXPECT_EQ(map[0].getRT(), 12.0);
}

TEST(MorphologicalFilter, UnknownMethodIsRefusedBeforeAnyChange)
{
  MorphologicalFilter filter;
  Param p;
  p.setValue("method", "top-hat");
  EXPECT_THROW(filter.setParameters(p), Exception::InvalidParameter);

  // Even past the parameter checks, the filter refuses to touch the data.
  struct Unchecked : MorphologicalFilter
  {
    Unchecked() { method_ = "top-hat"; }
  } unchecked;
  MSSpectrum<> s = spectrumOf({1, 2, 3, 4, 5, 6, 7});
  // A completed run would set PROFILE, so finding CENTROID afterwards shows that the exception
  // came before the type was changed.
  s.setType(SpectrumSettings::CENTROID);
  EXPECT_THROW(unchecked.filterSpectrum(s), Exception::IllegalArgument);
  EXPECT_EQ(intensitiesOf(s), (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(s.getType(), SpectrumSettings::CENTROID);
}
