/*
 * Checks, on small hand-written maps, the exchange of the RT and drift axes and the conversion of
 * drift positions between units. Both operations change the map in place, so the tests keep a copy
 * or write out the expected map before they compare. The transposition tests go there and back:
 * the first call is checked point by point, the second against the starting map. NaN coordinates
 * count as equal to each other and sort last in these comparisons. The conversion tests pass only
 * the target unit, since the unit a map is in now is read from its meta values, which each
 * conversion updates. Refusals are tested by exception type, in part also for leaving the map as
 * it was.
 */
#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>

#include "support/ProfileFixtures.h"

#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Tarvex;

namespace
{
  MSSpectrum<Peak1D> scan(double rt, std::initializer_list<std::pair<double, float>> points)
  {
    return ProfileFixtures::spectrumOf(points, rt);
  }

  DataProcessing processingRecord(const String& software)
  {
    DataProcessing record;
    Software sw;
    sw.setName(software);
    record.setSoftware(sw);
    return record;
  }

  // Two scans share one grid of three drift positions, and each intensity occurs once, so that a
  // misplaced point shows up. IDs, processing records and a meta value let the tests see what the
  // exchange carries along.
  PeakMap imsMap()
  {
    PeakMap map;
    map.push_back(scan(1.0, {{0.0, 1}, {0.5, 2}, {1.0, 3}}));
    map.push_back(scan(2.0, {{0.0, 4}, {0.5, 5}, {1.0, 6}}));
    // Both scans get equal records, as the test later compares each restored spectrum with the
    // records of the first scan.
    map[0].getDataProcessing().push_back(processingRecord("DriftRawIngest"));
    map[1].getDataProcessing().push_back(processingRecord("DriftRawIngest"));
    map[0].setNativeID("scan=1");
    map[1].setNativeID("scan=2");
    map.setMetaValue("U", 5000.0);
    return map;
  }

  /// Drift conditions: U = -4000 V, L = 10 cm, T = 300 K, P = 1000 mbar, Z = 2.
  PeakMap mapWithConditions()
  {
    const auto& dictionary = IMSMetaValueDictionary::create();
    PeakMap map;
    map.push_back(scan(1.0, {{5.0, 1}, {10.0, 2}}));
    // The negative sign is intended: the expected factors are positive, so the conversion has to
    // use the magnitude.
    map.setMetaValue(dictionary.potentialDifference().key, -4000.0);
    map.setMetaValue(dictionary.driftTubeLength().key, 10.0);
    map.setMetaValue(dictionary.temperature().key, 300.0);
    map.setMetaValue(dictionary.pressure().key, 1000.0);
    map.setMetaValue(dictionary.correctionFactor().key, 2.0);
    // "raw" marks the positions 5 and 10 as drift times in ms, the unit from which the first
    // conversion of each test starts.
    map.setMetaValue(dictionary.driftUnit().key, "raw");
    return map;
  }

  // Exceptions from both setParameters and transform pass through to the caller, so the tests can
  // wrap this one call in EXPECT_THROW.
  void convert(PeakMap& map, const String& unit)
  {
    IMSDriftConversion conversion;
    Param parameters = conversion.getDefaults();
    parameters.setValue("target_unit", unit);
    conversion.setParameters(parameters);
    conversion.transform(map);
  }
}

TEST(IMSTranspose, ExchangesTheAxesAndTwiceRestoresTheMap)
{
  PeakMap map = imsMap();
  const PeakMap original = map;
  IMSTranspose::transpose(map);
  ASSERT_EQ(map.size(), 3u);
  // The spectra now stand at the old drift positions 0, 0.5 and 1, so the one at index 1 has the
  // RT 0.5.
  EXPECT_EQ(map[1].getRT(), 0.5);
  ASSERT_EQ(map[1].size(), 2u);
  // The new position is the RT of the old scan and the intensity is kept: 2 came from the scan at
  // RT 1, 5 from the scan at RT 2.
  EXPECT_EQ(map[1][0], Peak1D(1.0, 2));
  EXPECT_EQ(map[1][1], Peak1D(2.0, 5));
  // IDs are numbered by place in the transposed map, which has one spectrum more than the two
  // original IDs could name.
  EXPECT_EQ(map[2].getNativeID(), "scan=3");
  EXPECT_EQ(map.getMetaValue("U").toDouble(), 5000.0);

  IMSTranspose::transpose(map);
  ASSERT_EQ(map.size(), original.size());
  for (std::size_t i = 0; i < map.size(); ++i)
  {
    EXPECT_EQ(map[i].getRT(), original[i].getRT());
    // The casts reduce each spectrum to its peaks, so that this line compares no meta data.
    EXPECT_EQ(static_cast<const std::vector<Peak1D>&>(map[i]), static_cast<const std::vector<Peak1D>&>(original[i]));
    EXPECT_EQ(map[i].getNativeID(), original[i].getNativeID());
    EXPECT_EQ(map[i].getDataProcessing(), original[0].getDataProcessing());
  }
}

namespace
{
  const double not_a_number = std::nan("");

  /// (RT, position, intensity) of every point (of the transposed map when `swapped`), sorted.
  using Point = std::tuple<double, double, float>;

  // Returns all points as a sorted list that does not depend on how they are grouped into spectra.
  // `swapped` exchanges the coordinates back, so a transposed map can be compared directly with
  // its source.
  std::vector<Point> pointsOf(const PeakMap& map, bool swapped)
  {
    std::vector<Point> points;
    for (const auto& spectrum : map)
    {
      for (const Peak1D& peak : spectrum)
      {
        points.emplace_back(swapped ? peak.getPos() : spectrum.getRT(), swapped ? spectrum.getRT() : peak.getPos(),
                            peak.getIntensity());
      }
    }
    // With plain `<`, a NaN would be equivalent to every number and break the strict weak order
    // that std::sort requires. Intensity settles ties, so points at the same place also get a
    // fixed order.
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
      for (const auto& [x, y] : {std::pair(std::get<0>(a), std::get<0>(b)), std::pair(std::get<1>(a), std::get<1>(b))})
      {
        // The first coordinate that differs decides. If neither is less, the loop goes on to the
        // next one.
        if (Math::lessNaNLast(x, y)) return true;
        if (Math::lessNaNLast(y, x)) return false;
      }
      return std::get<2>(a) < std::get<2>(b);
    });
    return points;
  }

  // The sizes are compared first because std::equal with three iterators reads as many elements
  // from `b` as `a` has. Coordinates need equalNaNLast, since NaN == NaN is false.
  bool samePoints(const std::vector<Point>& a, const std::vector<Point>& b)
  {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Point& p, const Point& q) {
             return Math::equalNaNLast(std::get<0>(p), std::get<0>(q)) &&
                    Math::equalNaNLast(std::get<1>(p), std::get<1>(q)) && std::get<2>(p) == std::get<2>(q);
           });
  }

  // Unlike samePoints, this also checks grouping and order. A failed ASSERT leaves this function
  // only, and the calling test goes on.
  void expectSameSpectra(const PeakMap& actual, const PeakMap& expected, const String& name)
  {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
      EXPECT_TRUE(Math::equalNaNLast(actual[i].getRT(), expected[i].getRT())) << name << ", spectrum " << i;
      ASSERT_EQ(actual[i].size(), expected[i].size()) << name << ", spectrum " << i;
      for (std::size_t j = 0; j < actual[i].size(); ++j)
      {
        EXPECT_TRUE(Math::equalNaNLast(actual[i][j].getPos(), expected[i][j].getPos())) << name << ", " << i << "/" << j;
        EXPECT_EQ(actual[i][j].getIntensity(), expected[i][j].getIntensity()) << name << ", " << i << "/" << j;
      }
    }
  }

  PeakMap mapOf(std::initializer_list<MSSpectrum<Peak1D>> spectra)
  {
    PeakMap map;
    for (const auto& spectrum : spectra) map.push_back(spectrum);
    return map;
  }
}

TEST(IMSTranspose, KeepsEveryPointAndTwiceGivesTheMapBack)
{
  // Each map is in RT order with sorted peaks, so that twice must give it back as it is.
  const std::vector<std::pair<String, PeakMap>> cases{
      {"two scans at one RT", mapOf({scan(1.0, {{0.0, 1}, {0.5, 2}}), scan(1.0, {{0.0, 3}, {0.5, 4}}),
                                     scan(2.0, {{0.0, 5}, {0.5, 6}})})},
      {"a NaN RT", mapOf({scan(1.0, {{0.0, 1}, {0.5, 2}}), scan(2.0, {{0.0, 3}, {0.5, 4}}),
                          scan(not_a_number, {{0.0, 5}, {0.5, 6}})})},
      {"repeated drift positions", mapOf({scan(1.0, {{0.0, 1}, {0.5, 2}, {0.5, 3}}),
                                          scan(2.0, {{0.0, 4}, {0.5, 5}, {0.5, 6}})})},
      {"all of them on scattered grids",
       mapOf({scan(1.0, {{0.0, 1}, {0.5, 2}, {0.5, 3}, {not_a_number, 4}}), scan(1.0, {{0.5, 5}}),
              scan(2.0, {{0.25, 6}, {0.5, 7}}), scan(not_a_number, {{0.0, 8}, {0.0, 9}}), scan(not_a_number, {{0.0, 10}})})},
      {"a short last scan", mapOf({scan(1.0, {{0.0, 1}, {0.5, 2}, {1.0, 3}}), scan(2.0, {{0.0, 4}, {0.5, 5}})})},
  };
  for (const auto& [name, original] : cases)
  {
    PeakMap map = original;
    IMSTranspose::transpose(map);
    // The points are compared as a sorted list, because the transposed map groups them by drift
    // position instead of by RT.
    EXPECT_TRUE(samePoints(pointsOf(map, true), pointsOf(original, false))) << name;
    for (std::size_t i = 1; i < map.size(); ++i)
    {
      // Only a step back fails. Neighbours with equal RTs pass, and so do several NaN RTs at the
      // end.
      EXPECT_FALSE(Math::lessNaNLast(map[i].getRT(), map[i - 1].getRT())) << name << ": spectra in RT order";
    }
    IMSTranspose::transpose(map);
    expectSameSpectra(map, original, name);
  }
}

TEST(IMSTranspose, ScatteredScansGiveOnlyThePointsThereAre)
{
  // The scans are out of RT order, one has unsorted peaks and one has none. Drift position 2
  // occurs at RT 3 with intensity 3 and at RT 1 with intensity 8, so its new spectrum must list RT
  // 1 before RT 3.
  PeakMap map = mapOf({scan(3.0, {{0.0, 1}, {2.0, 3}}), scan(1.0, {{2.0, 8}, {1.0, 7}, {not_a_number, 99}}), scan(2.0, {})});
  IMSTranspose::transpose(map);
  const PeakMap expected = mapOf({scan(0.0, {{3.0, 1}}), scan(1.0, {{1.0, 7}}), scan(2.0, {{1.0, 8}, {3.0, 3}}),
                                  scan(not_a_number, {{1.0, 99}})});
  expectSameSpectra(map, expected, "transposed");
  EXPECT_EQ(map[3].getNativeID(), "scan=4");

  // the scan without points has nothing to carry through the exchange
  IMSTranspose::transpose(map);
  // The way back gives sorted scans and sorted peaks, not the order in which the map was first
  // written.
  expectSameSpectra(map, mapOf({scan(1.0, {{1.0, 7}, {2.0, 8}, {not_a_number, 99}}), scan(3.0, {{0.0, 1}, {2.0, 3}})}),
                    "back");

  PeakMap without_peaks = mapOf({scan(1.0, {}), scan(2.0, {})});
  IMSTranspose::transpose(without_peaks);
  EXPECT_TRUE(without_peaks.empty());
  PeakMap empty;
  IMSTranspose::transpose(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(IMSTranspose, RefusesMapsItCouldNotTransposeWithoutLossOrBlowUp)
{
  // scans at one RT whose points could be told apart by order only: the second has positions
  // the first lacks
  PeakMap shared_rt = mapOf({scan(1.0, {{0.0, 1}}), scan(1.0, {{0.5, 2}}), scan(2.0, {{0.0, 3}})});
  // Only the second scan gets an ID, so the message below shows both an empty and a set one. The
  // message counts the spectra from 1.
  shared_rt[1].setNativeID("scan=2");
  const PeakMap before = shared_rt;
  // EXPECT_THROW would check the type alone; the catch block is needed to look at the text.
  try
  {
    IMSTranspose::transpose(shared_rt);
    ADD_FAILURE() << "no exception";
  }
  catch (const IMSTranspose::NotTransposable& e)
  {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("spectra 1 ('') and 2 ('scan=2') share the retention time 1"));
  }
  expectSameSpectra(shared_rt, before, "refused map unchanged");

  // LC-MS-like data: distinct positions in every scan would make one spectrum per point, just
  // more than the transposition allows
  const int points = static_cast<int>(IMSTranspose::size_allowed_anyway /
                                      (sizeof(MSSpectrum<Peak1D>) + sizeof(Peak1D)) / 2) + 1000;
  // Each point here costs one spectrum and one peak. If the limit allows n such pairs, each of the
  // two scans gets n / 2 + 1000 points, about n + 2000 in all, which is over the limit but needs
  // little more memory than necessary.
  PeakMap scattered;
  for (int s = 0; s < 2; ++s)
  {
    MSSpectrum<Peak1D> spectrum;
    spectrum.setRT(s);
    // Scan 0 has the positions 0, 1, 2 and so on, scan 1 has 0.5, 1.5, 2.5, so no position is
    // shared.
    for (int j = 0; j < points; ++j) spectrum.push_back(Peak1D(j + 0.5 * s, 1.0f));
    scattered.push_back(spectrum);
  }
  EXPECT_THROW(IMSTranspose::transpose(scattered), IMSTranspose::NotTransposable);
  EXPECT_EQ(scattered.size(), 2u);

  // the same points on one grid are a plain transposition
  for (auto& peak : scattered[1]) peak.setPos(peak.getPos() - 0.5);
  IMSTranspose::transpose(scattered);
  // Each position now occurs in both scans, so there are half as many spectra as before, each with
  // two peaks.
  EXPECT_EQ(scattered.size(), static_cast<std::size_t>(points));
}

TEST(IMSDriftConversion, FactorsFollowTheDriftTubeRelations)
{
  const PeakMap map = mapWithConditions();
  // 1/K per ms = |U| * 1e-3 / L^2 = 4000e-3 / 100 = 0.04 V s / cm^2
  EXPECT_DOUBLE_EQ(IMSDriftConversion::factorFromDriftTime(map, "raw"), 1.0);
  EXPECT_DOUBLE_EQ(IMSDriftConversion::factorFromDriftTime(map, "inverse_mobility"), 0.04);
  // reduced: * (300 / 273.15) * (1013.25 / 1000)
  const double reduced = 0.04 * (300.0 / 273.15) * (1013.25 / 1000.0);
  EXPECT_DOUBLE_EQ(IMSDriftConversion::factorFromDriftTime(map, "inverse_reduced_mobility"), reduced);
  // The correction factor of 2 divides the result: about 0.0445 per ms becomes about 0.0223.
  EXPECT_DOUBLE_EQ(IMSDriftConversion::factorFromDriftTime(map, "corrected_inverse_reduced_mobility"), reduced / 2.0);
}

TEST(IMSDriftConversion, ConvertsPositionsRecordsTheUnitAndConvertsBack)
{
  PeakMap map = mapWithConditions();
  const auto& unit_key = IMSMetaValueDictionary::create().driftUnit().key;
  convert(map, "inverse_mobility");
  // 10 ms at 4000 V over 10 cm: K = 100 cm^2 / (4000 V * 0.01 s) = 2.5 cm^2/(V s), 1/K = 0.4
  EXPECT_NEAR(map[0][1].getPos(), 0.4, 1e-15);
  EXPECT_NEAR(map[0][0].getPos(), 0.2, 1e-15);
  EXPECT_EQ(map.getMetaValue(unit_key).toString(), "inverse_mobility");

  // The map is now in inverse mobility, so the conversion has to start from 0.4 and not treat it
  // as a drift time. This works only if the recorded unit is read.
  convert(map, "corrected_inverse_reduced_mobility");
  EXPECT_NEAR(map[0][1].getPos(), 0.4 * (300.0 / 273.15) * (1013.25 / 1000.0) / 2.0, 1e-15);

  for (const String& unit : IMSDriftConversion::units())
  {
    convert(map, unit);
    convert(map, "raw");
    // The way there and back multiplies and divides, which can cost the last digits, so the
    // tolerance is relative to the position.
    EXPECT_NEAR(map[0][0].getPos(), 5.0, 5.0 * 1e-12) << "through " << unit;
    EXPECT_NEAR(map[0][1].getPos(), 10.0, 10.0 * 1e-12) << "through " << unit;
    EXPECT_EQ(map.getMetaValue(unit_key).toString(), "raw");
  }
}

TEST(IMSDriftConversion, ConvertsPeakBoundsWithThePositionsAndBack)
{
  PeakMap map = mapWithConditions();
  // The reference stays in use across the conversions below, which works because they change the
  // spectrum in place.
  auto& arrays = map[0].getFloatDataArrays();
  for (const char* name : {"LeftBoundMZ", "RightBoundMZ", "Area"})
  {
    // All three arrays get the same values, so that only the name can decide whether an array is
    // converted.
    arrays.emplace_back(std::initializer_list<float>{4.0f, 9.0f});
    arrays.back().setName(name);
  }
  convert(map, "inverse_mobility"); // 0.04 per ms
  // The upper value 9 becomes 9 * 0.04 = 0.36 and the lower value 4 becomes 0.16.
  EXPECT_NEAR(arrays[0][1], 0.36f, 1e-7f);
  EXPECT_NEAR(arrays[1][0], 0.16f, 1e-7f);
  EXPECT_EQ(arrays[2][1], 9.0f) << "not a drift position";

  convert(map, "corrected_inverse_reduced_mobility");
  convert(map, "raw");
  // The bounds are stored as float, so each conversion rounds to about seven digits. The tolerance
  // is a relative 1e-6, far wider than that for the positions.
  EXPECT_NEAR(arrays[0][0], 4.0f, 4e-6f);
  EXPECT_NEAR(arrays[1][1], 9.0f, 9e-6f);
}

TEST(IMSDriftConversion, RefusesMissingOrUnusableConditions)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  PeakMap no_length = mapWithConditions();
  no_length.removeMetaValue(dictionary.driftTubeLength().key);
  EXPECT_THROW(convert(no_length, "inverse_mobility"), Exception::MissingInformation);
  // The missing length must be noticed before any position is changed.
  EXPECT_EQ(no_length[0][1].getPos(), 10.0);

  PeakMap zero_potential = mapWithConditions();
  // A potential of 0 is present but would make the factor 0 and put all positions at one place,
  // hence InvalidValue and not MissingInformation.
  zero_potential.setMetaValue(dictionary.potentialDifference().key, 0.0);
  EXPECT_THROW(convert(zero_potential, "inverse_mobility"), Exception::InvalidValue);

  PeakMap zero_pressure = mapWithConditions();
  zero_pressure.setMetaValue(dictionary.pressure().key, 0.0);
  // Pressure enters only the reduced units, so the plain inverse mobility does not need it. The
  // next conversion would have to divide by it.
  EXPECT_NO_THROW(convert(zero_pressure, "inverse_mobility"));
  EXPECT_THROW(convert(zero_pressure, "inverse_reduced_mobility"), Exception::InvalidValue);

  PeakMap unknown_unit = mapWithConditions();
  // An unknown unit recorded in the map is found by transform, while an unknown target unit is
  // already refused by setParameters. The two give different exceptions.
  unknown_unit.setMetaValue(dictionary.driftUnit().key, "furlongs");
  EXPECT_THROW(convert(unknown_unit, "raw"), Exception::IllegalArgument);

  IMSDriftConversion conversion;
  Param parameters = conversion.getDefaults();
  parameters.setValue("target_unit", "furlongs");
  EXPECT_THROW(conversion.setParameters(parameters), Exception::InvalidParameter);
}
