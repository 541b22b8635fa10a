// Calibration curves: fitting from a group's handles and known concentrations, evaluation and
// its range, and the stored form in meta values (also through consensusXML).
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <support/TempDirectory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Tarvex;
using ::testing::HasSubstr;

namespace
{
  using Base = IMSExternalCalibrationBase;

  // The position of a measurement in its vector is part of the data: it becomes the map index of
  // the handle and, plus one, the number in the key of the known concentration.
  struct Measurement
  {
    double intensity;
    DataValue known; // empty: the sample has no known concentration
  };

  /// A group with one handle per measurement: map index i, and the known concentration of
  /// sample i under the quant tag's key i + 1.
  ConsensusFeature calibrationGroup(const std::vector<Measurement>& measurements)
  {
    ConsensusFeature group(10.0, 0.5, 1.0f);
    group.setUniqueId(4242);
    for (std::size_t i = 0; i < measurements.size(); ++i)
    {
      // The intensity is narrowed to float here. The tests compare range ends and intensities
      // exactly, so they use values that float holds without rounding, such as 8.5e6 and 1e7,
      // whole numbers below 2^24.
      group.insert(FeatureHandle(i, Peak2D(10.0, 0.5, static_cast<float>(measurements[i].intensity)), i + 1));
      // An empty value writes no key at all, so such a sample has a handle but no concentration to
      // read back.
      if (!measurements[i].known.isEmpty())
        group.setMetaValue(Base::getQuantTag() + ":" + String(static_cast<unsigned long long>(i + 1)),
                           measurements[i].known);
    }
    return group;
  }

  // The concentrations go in as text, not as doubles, so a fit on these points also depends on the
  // number being written out and read again with enough digits.
  std::vector<Measurement> sampled(const std::vector<double>& intensities, const std::function<double(double)>& curve)
  {
    std::vector<Measurement> measurements;
    for (double x : intensities) measurements.push_back({x, DataValue(String(curve(x)))});
    return measurements;
  }

  // A curve made without this helper has degree 1. Several tests rely on that default when they
  // fit a straight line.
  IMSExternalCalibrationPolynomial polynomialOfDegree(int degree)
  {
    IMSExternalCalibrationPolynomial curve;
    Param param;
    param.setValue("degree", degree);
    curve.setParameters(param);
    return curve;
  }

  // Uses EXPECT and not ASSERT because the function has to return a value. An intensity out of
  // range is recorded as a failure and the caller still gets the value that came with the status.
  double concentration(const Base& curve, double intensity)
  {
    const auto [status, value] = curve.getAbsoluteAbundance(intensity);
    EXPECT_EQ(status, Base::IN_RANGE) << "intensity " << intensity;
    return value;
  }
}

TEST(CalibrationCurve, PolynomialRecoversAKnownPolynomialAtAnyIntensityScale)
{
  struct Case
  {
    int degree;
    std::vector<double> coefficients; // of the intensity, constant term first
    std::vector<double> intensities;
  };
  // The degree 1 and degree 2 cases have more points than coefficients, and so does the cubic with
  // seven points for four terms. At 1e7 the cubic adds up -4 + 30 - 20 + 10 = 16, so each term
  // matters to the result.
  const std::vector<Case> cases{
      {1, {0.25, 0.002}, {100, 250, 400}},
      {2, {2.0, 0.5, -0.001}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      // Powers of intensities near 1e7 reach 1e21: the fit must not lose the small terms.
      {3, {-4.0, 3e-6, -2e-13, 1e-20}, {1e6, 2.5e6, 4e6, 5.5e6, 7e6, 8.5e6, 1e7}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("degree " + std::to_string(c.degree));
    const auto polynomial = [&](double x)
    {
      double value = 0.0;
      // Horner's scheme, starting from the highest power. For {2, 0.5, -0.001} at x = 10 the value
      // runs through -0.001, 0.49 and 6.9.
      for (auto k = c.coefficients.rbegin(); k != c.coefficients.rend(); ++k) value = value * x + *k;
      return value;
    };
    ConsensusFeature group = calibrationGroup(sampled(c.intensities, polynomial));
    IMSExternalCalibrationPolynomial curve = polynomialOfDegree(c.degree);
    ASSERT_TRUE(curve.estimateParameters(group, {}));

    // Exact comparison is possible because the range is taken from the measured intensities
    // themselves, not from a rescaled form that would bring in rounding.
    EXPECT_EQ(curve.getMinIntensity(), c.intensities.front());
    EXPECT_EQ(curve.getMaxIntensity(), c.intensities.back());
    // A point that was not part of the fit, 175 in the first case, shows that the curve is right
    // between the samples and not just on them.
    const double between = 0.5 * (c.intensities[0] + c.intensities[1]);
    // The tolerance is absolute for concentrations below 1 and relative above. A purely relative
    // one would become too strict where the polynomial comes close to zero.
    for (double x : {c.intensities.front(), between, c.intensities.back()})
      EXPECT_NEAR(concentration(curve, x), polynomial(x), 1e-9 * std::max(1.0, std::fabs(polynomial(x))));
    const std::vector<double> found = curve.getIntensityCoefficients();
    ASSERT_EQ(found.size(), c.coefficients.size());
    // The tolerance is relative to each coefficient. With an absolute one, a cubic term of 1e-20
    // could come back as 0 and still pass.
    for (std::size_t k = 0; k < found.size(); ++k)
      EXPECT_NEAR(found[k], c.coefficients[k], 1e-7 * std::fabs(c.coefficients[k])) << "coefficient " << k;
  }
}

TEST(CalibrationCurve, PolynomialIsTheLeastSquaresFitOfMorePointsThanTerms)
{
  // Residuals +1, -1, -1, +1 around 1 + 2x are orthogonal to 1 and x: the fitted line is 1 + 2x.
  ConsensusFeature group =
      calibrationGroup({{0, DataValue(2.0)}, {1, DataValue(2.0)}, {2, DataValue(4.0)}, {3, DataValue(8.0)}});
  // The default degree leaves two coefficients for four points. The expected line gives 1, 3, 5
  // and 7 where 2, 2, 4 and 8 are known, so it passes through none of the points.
  IMSExternalCalibrationPolynomial curve;
  ASSERT_TRUE(curve.estimateParameters(group, {}));
  const std::vector<double> coefficients = curve.getIntensityCoefficients();
  ASSERT_EQ(coefficients.size(), 2u);
  EXPECT_NEAR(coefficients[0], 1.0, 1e-12);
  EXPECT_NEAR(coefficients[1], 2.0, 1e-12);
}

TEST(CalibrationCurve, PiecewiseLinearInterpolatesBetweenSortedKnots)
{
  // Unsorted, with two measurements at intensity 20 that become one knot at their mean.
  ConsensusFeature group = calibrationGroup(
      {{30, DataValue(String("3"))}, {10, DataValue(1.0)}, {20, DataValue(4)}, {20, DataValue(String(" 2 "))}});
  IMSExternalCalibrationPWLinear curve;
  ASSERT_TRUE(curve.estimateParameters(group, {}));

  // Fatal on a mismatch, because the next check indexes the second knot. Four measurements at
  // three distinct intensities must give three knots.
  ASSERT_EQ(curve.getKnots().size(), 3u);
  // The mean of the concentrations 4 and 2 measured at intensity 20.
  EXPECT_EQ(curve.getKnots()[1].concentration, 3.0);
  // The knots are (10, 1), (20, 3) and (30, 3). At 12.5, a quarter of the way along the first
  // segment, the value is 1 + 0.25 * 2 = 1.5; the second segment is flat, so 25 gives 3.
  const std::vector<std::pair<double, double>> expected{{10, 1}, {12.5, 1.5}, {20, 3}, {25, 3}, {30, 3}};
  for (const auto& [intensity, value] : expected) EXPECT_DOUBLE_EQ(concentration(curve, intensity), value);
}

TEST(CalibrationCurve, IntensitiesOutsideTheCalibrationRangeAreReported)
{
  ConsensusFeature group = calibrationGroup({{100, DataValue(1.0)}, {200, DataValue(2.0)}, {300, DataValue(3.5)}});
  IMSExternalCalibrationPolynomial polynomial;
  IMSExternalCalibrationPWLinear piecewise;
  // Both kinds of curve are driven through the base class, since callers rely on the same range
  // rules whichever kind they hold.
  for (Base* curve : std::vector<Base*>{&polynomial, &piecewise})
  {
    SCOPED_TRACE(curve->getCurveType());
    // A successful fit writes the curve into the group's meta values. Each curve therefore gets
    // its own copy and never sees what the other one stored.
    ConsensusFeature copy(group);
    ASSERT_TRUE(curve->estimateParameters(copy, {}));
    // The first two values lie just beyond either end. NaN needs its own entry because it compares
    // false with both bounds, so a check written as "below the minimum or above the maximum" would
    // let it through.
    for (double outside : {99.999, 300.001, -1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()})
    {
      const auto [status, value] = curve->getAbsoluteAbundance(outside);
      EXPECT_EQ(status, Base::OUT_OF_RANGE) << outside;
      // The value outside the range is NaN, neither clipped to the nearest end nor extrapolated,
      // so a caller that ignores the status cannot take it for a concentration.
      EXPECT_TRUE(std::isnan(value));
    }
    // Both ends belong to the range.
    EXPECT_EQ(curve->getAbsoluteAbundance(100.0).first, Base::IN_RANGE);
    EXPECT_EQ(curve->getAbsoluteAbundance(300.0).first, Base::IN_RANGE);
  }
}

TEST(CalibrationCurve, TooFewUsablePointsGiveNoCurveAndLeaveTheGroupAlone)
{
  struct Case
  {
    const char* what;
    int degree; // 0: piecewise linear
    std::vector<Measurement> measurements;
  };
  // What counts is the number of distinct intensities: a polynomial of degree n needs n + 1 of
  // them and the piecewise curve needs two. The degree 2 case has three points but only the
  // intensities 10 and 20. In the case of unknown concentrations just the measurement at 10 is
  // usable.
  const std::vector<Case> cases{
      {"no handle", 1, {}},
      {"one point", 0, {{10, DataValue(1.0)}}},
      {"one distinct intensity", 0, {{10, DataValue(1.0)}, {10, DataValue(2.0)}}},
      {"two intensities for degree 2", 2, {{10, DataValue(1.0)}, {20, DataValue(2.0)}, {20, DataValue(2.5)}}},
      {"unknown concentrations are no points", 1,
       {{10, DataValue(1.0)}, {20, DataValue(String("NaN"))}, {30, DataValue(String("n/a"))}, {40, DataValue()},
        {50, DataValue(String("inf"))}}},
      {"a non-finite intensity is no point", 1,
       {{10, DataValue(1.0)}, {std::numeric_limits<double>::infinity(), DataValue(2.0)}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ConsensusFeature group = calibrationGroup(c.measurements);
    // A key in the namespace of the stored curve. It would disappear if a failed fit cleared an
    // earlier curve before finding out that it has no new one.
    group.setMetaValue("Calibration:stale", 1.0);
    const ConsensusFeature before(group);
    // Degree 0 only selects the piecewise curve in this table. The polynomial that then stays
    // unused still gets a valid degree.
    IMSExternalCalibrationPolynomial polynomial = polynomialOfDegree(std::max(c.degree, 1));
    IMSExternalCalibrationPWLinear piecewise;
    // The cast gives both branches of the conditional the type Base&, so the chosen object is
    // referred to and not copied.
    Base& curve = c.degree == 0 ? static_cast<Base&>(piecewise) : polynomial;
    EXPECT_FALSE(curve.estimateParameters(group, {}));
    EXPECT_FALSE(curve.hasCurve());
    // Compares the whole group, so keys that were added, changed or removed by the failed fit all
    // show up.
    EXPECT_EQ(group, before);
    // Asking before there is a curve is an error of the caller and throws, unlike an intensity out
    // of range, which is reported through the status.
    EXPECT_THROW(curve.getAbsoluteAbundance(10.0), Exception::Precondition);
  }
}

TEST(CalibrationCurve, KnownConcentrationsAreNumbersOrTextsThatAreOne)
{
  // A text read by its leading digits would be another concentration: "1,5" is not 1.
  const std::vector<std::pair<DataValue, std::optional<double>>> cases{
      {DataValue(String("2.5")), 2.5},
      {DataValue(String("  2.5\t")), 2.5},
      {DataValue(String("  2.5 ng/ml")), std::nullopt},
      {DataValue(String("1,5")), std::nullopt},
      {DataValue(String("1.5.2")), std::nullopt},
      {DataValue(String("+4")), 4.0},
      {DataValue(String("-1e-3")), -0.001},
      {DataValue(7), 7.0},
      {DataValue(0.125), 0.125},
      {DataValue(String("NaN")), std::nullopt},
      {DataValue(String("inf")), std::nullopt},
      {DataValue(String("ng 2.5")), std::nullopt},
      {DataValue(String("+-4")), std::nullopt},
      {DataValue(String("")), std::nullopt},
      {DataValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {DataValue(DoubleList{1.0}), std::nullopt},
      {DataValue(), std::nullopt},
  };
  // Blanks around a number are accepted, while anything else left over after it, such as a unit,
  // makes the whole text unknown. Numbers stored as such are taken directly, unless they are not
  // finite. The printed value names the row that failed.
  for (const auto& [value, expected] : cases) EXPECT_EQ(Base::knownQuantity(value), expected) << value.toString();
}

TEST(CalibrationCurve, EveryMapReadsItsOwnConcentrationWhateverItsSamplePosition)
{
  // Handles of maps 0, 1, 2 with the concentrations of their maps (keys by map index, as the
  // sheet writes them). Map 0 is sample 1 and map 1 sample 0; map 2 has no sample, so it gives
  // no point.
  ConsensusFeature group = calibrationGroup({{10, DataValue(1.0)}, {20, DataValue(2.0)}, {30, DataValue(30.0)}});
  // The mapping leads from map index to sample index. If the key were built from the sample index,
  // map 0 (sample 1) would read key 2 and get 2.0, so the swapped pair tells the two ways apart.
  const std::vector<Base::CalibrationPoint> points = Base::calibrationPoints(group, {{0, 1}, {1, 0}});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].intensity, 10.0);
  EXPECT_EQ(points[0].concentration, 1.0);
  EXPECT_EQ(points[1].intensity, 20.0);
  EXPECT_EQ(points[1].concentration, 2.0);
  EXPECT_EQ(Base::calibrationPoints(group, {}).size(), 3u); // empty mapping: every map takes part
  // Map indices count from 0 but the keys count from 1.
  EXPECT_EQ(Base::knownQuantityKey(0), "knownConcentration:1");
}

TEST(CalibrationCurve, StoringReplacesAnEarlierCurveAndDescribesItOnOneLine)
{
  ConsensusFeature group = calibrationGroup({{10, DataValue(1.0)}, {20, DataValue(3.0)}, {40, DataValue(4.0)}});
  IMSExternalCalibrationPWLinear piecewise;
  ASSERT_TRUE(piecewise.estimateParameters(group, {}));
  EXPECT_EQ(group.getMetaValue("Calibration"), DataValue("PWLinear"));
  // Stored knots are numbered from 0, so index 2 is the third and last one.
  EXPECT_TRUE(group.metaValueExists("Calibration:intensity_2"));

  String line;
  piecewise.getCalibInfoString(line, ';');
  EXPECT_EQ(line, "Calibration;PWLinear;intensity range;10;40;points;3;intensity;10;concentration;1;"
                  "intensity;20;concentration;3;intensity;40;concentration;4");

  IMSExternalCalibrationPolynomial polynomial;
  // Fits the same group again. This works only because the known concentrations are still there
  // after the first curve was stored.
  ASSERT_TRUE(polynomial.estimateParameters(group, {}));
  EXPECT_EQ(group.getMetaValue("Calibration"), DataValue("Polynomial"));
  // Knots left over from the piecewise curve would describe a curve that is no longer the stored
  // one, so the second store has to remove them and not merely overwrite the keys it shares.
  EXPECT_FALSE(group.metaValueExists("Calibration:intensity_0"));
  EXPECT_FALSE(group.metaValueExists("Calibration:points"));
  EXPECT_TRUE(group.metaValueExists(Base::getQuantTag() + ":3")); // the known values stay
  // The string still holds the piecewise description. The prefix check below passes only if the
  // call replaces the text and does not append to it.
  polynomial.getCalibInfoString(line, ',');
  // Only the labels and the range are fixed here. The coefficients come out of a numerical fit,
  // and their last digits are not something to compare as text.
  EXPECT_THAT(line, ::testing::StartsWith("Calibration,Polynomial,intensity range,10,40,degree,1,intensity^0,"));
  EXPECT_THAT(line, HasSubstr(",intensity^1,"));
}

TEST(CalibrationCurve, BothCurvesSurviveAConsensusXMLRoundTrip)
{
  Tarvex::Test::TempDirectory folder;
  ConsensusMap map;
  // A square root gives concentrations with long decimals, so digits lost on the way through the
  // file would be noticed. Four points are just enough for the cubic fitted below.
  map.push_back(calibrationGroup(sampled({1e3, 4e3, 9e3, 2e4}, [](double x) { return 0.1 + std::sqrt(x) / 7.0; })));
  map.push_back(map.front());
  // The second group is a copy of the first and gets its own unique id, so that the two groups in
  // the map stay distinguishable.
  map.back().setUniqueId(4243);
  IMSExternalCalibrationPolynomial polynomial = polynomialOfDegree(3);
  IMSExternalCalibrationPWLinear piecewise;
  ASSERT_TRUE(polynomial.estimateParameters(map[0], {}));
  ASSERT_TRUE(piecewise.estimateParameters(map[1], {}));

  const String path = folder.file("curves.consensusXML");
  ConsensusXMLFile().store(path, map);
  ConsensusMap loaded;
  ConsensusXMLFile().load(path, loaded);
  ASSERT_EQ(loaded.size(), 2u);

  IMSExternalCalibrationPolynomial restored_polynomial; // default degree 1: the stored degree counts
  IMSExternalCalibrationPWLinear restored_piecewise;
  restored_polynomial.initFromStored_(loaded[0]);
  restored_piecewise.initFromStored_(loaded[1]);
  const std::vector<std::pair<const Base*, const Base*>> pairs{{&polynomial, &restored_polynomial},
                                                              {&piecewise, &restored_piecewise}};
  for (const auto& [original, restored] : pairs)
  {
    SCOPED_TRACE(original->getCurveType());
    // 999 and 20000.1 lie just outside the range and 1e3 and 2e4 are its ends, so the restored
    // range is tested as well as the restored curve.
    for (double x : {999.0, 1e3, 1234.5, 5e3, 19999.0, 2e4, 2.00001e4})
    {
      const auto expected = original->getAbsoluteAbundance(x);
      const auto found = restored->getAbsoluteAbundance(x);
      EXPECT_EQ(found.first, expected.first) << x;
      // Values are compared only in range, because NaN is not equal to itself. In range the
      // equality is exact: a restored curve must give the very same result, not a close one.
      if (expected.first == Base::IN_RANGE) { EXPECT_EQ(found.second, expected.second) << x; }
    }
    String before, after;
    original->getCalibInfoString(before, ',');
    restored->getCalibInfoString(after, ',');
    EXPECT_EQ(after, before);
  }
}

TEST(CalibrationCurve, UnusableStoredCurvesAreRefusedAndTheCurveStaysAsItWas)
{
  ConsensusFeature good_polynomial =
      calibrationGroup({{10, DataValue(1.0)}, {20, DataValue(3.0)}, {40, DataValue(4.0)}});
  ConsensusFeature good_piecewise(good_polynomial);
  // Degree 2 through three points, so coefficients 0, 1 and 2 are all stored and the cases below
  // can damage or remove the last one.
  IMSExternalCalibrationPolynomial polynomial = polynomialOfDegree(2);
  IMSExternalCalibrationPWLinear piecewise;
  ASSERT_TRUE(polynomial.estimateParameters(good_polynomial, {}));
  ASSERT_TRUE(piecewise.estimateParameters(good_piecewise, {}));

  // Each case damages a copy of a good stored curve in one place. The message is the part of the
  // error text that must name this reason, so a refusal for some other reason does not pass.
  struct Case
  {
    const char* what;
    bool piecewise;
    std::function<void(ConsensusFeature&)> damage;
    const char* message;
  };
  // The range is 10 to 40 and the knots lie at 10, 20 and 40. A maximum of 10 thus equals the
  // minimum, a second knot at 5 falls below the first, and a maximum of 50 lies beyond the last
  // knot. The text "1.5" is refused here although a known concentration may be text.
  const std::vector<Case> cases{
      {"missing range", false, [](auto& f) { f.removeMetaValue("Calibration:min_intensity"); },
       "under 'Calibration:min_intensity' the value is missing"},
      {"empty range", true, [](auto& f) { f.setMetaValue("Calibration:max_intensity", 10.0); },
       "smaller to a larger intensity"},
      {"text for a number", false, [](auto& f) { f.setMetaValue("Calibration:coefficient_1", "1.5"); },
       "is not a number"},
      {"NaN coefficient", false,
       [](auto& f) { f.setMetaValue("Calibration:coefficient_2", std::numeric_limits<double>::quiet_NaN()); },
       "is not finite"},
      {"missing coefficient", false, [](auto& f) { f.removeMetaValue("Calibration:coefficient_2"); },
       "'Calibration:coefficient_2' the value is missing"},
      {"degree 0", false, [](auto& f) { f.setMetaValue("Calibration:degree", 0); }, "outside 1 to 10"},
      {"huge degree", false, [](auto& f) { f.setMetaValue("Calibration:degree", 1LL << 40); }, "outside 1 to 10"},
      {"huge knot count", true,
       [](auto& f) { f.setMetaValue("Calibration:points", std::numeric_limits<long long>::max()); }, "lies outside 2"},
      {"falling knots", true, [](auto& f) { f.setMetaValue("Calibration:intensity_1", 5.0); },
       "must rise from knot to knot"},
      {"knots short of the range", true, [](auto& f) { f.setMetaValue("Calibration:max_intensity", 50.0); },
       "from the smallest to the largest intensity"},
      {"another kind", true, [](auto& f) { f.setMetaValue("Calibration", "Polynomial"); }, "kind is not 'PWLinear'"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps the damages from adding up.
    ConsensusFeature damaged(c.piecewise ? good_piecewise : good_polynomial);
    c.damage(damaged);
    Base& curve = c.piecewise ? static_cast<Base&>(piecewise) : polynomial;
    // Both curves are reused by all cases, so a restore that changed one before failing is caught
    // here. At 25 the piecewise curve gives 3 + 0.25 * 1 = 3.25 and the polynomial 3.625.
    const double before = concentration(curve, 25.0);
    try
    {
      curve.initFromStored_(damaged);
      ADD_FAILURE() << "no exception";
    }
    catch (const Exception::InvalidValue& e)
    {
      // The id set by calibrationGroup. The error has to name the group so that a user can find it
      // in a large map.
      EXPECT_THAT(e.what(), HasSubstr("unique id 4242"));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(concentration(curve, 25.0), before);
  }
}

TEST(CalibrationCurve, APolynomialIsRestoredWhateverKindTextItCarries)
{
  ConsensusFeature group = calibrationGroup({{10, DataValue(1.0)}, {20, DataValue(3.0)}});
  IMSExternalCalibrationPolynomial fitted;
  ASSERT_TRUE(fitted.estimateParameters(group, {}));
  // Replaces the kind after the fit. The polynomial reader has to go by the stored degree and
  // coefficients, while the piecewise reader refuses a kind other than its own.
  group.setMetaValue("Calibration", "my linear fit");
  IMSExternalCalibrationPolynomial restored;
  restored.initFromStored_(group);
  // Halfway along the line through (10, 1) and (20, 3).
  EXPECT_DOUBLE_EQ(concentration(restored, 15.0), 2.0);
}
