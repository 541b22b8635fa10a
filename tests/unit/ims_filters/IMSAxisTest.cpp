/*
 * Checks the exchange of the retention time and drift axes in an ion mobility map, and the
 * conversion of its drift positions between units. The helpers below build small maps, which
 * IMSTranspose::transpose() or convert() change in place and the tests compare with values worked
 * out by hand. The conversion reads the drift conditions and the current unit from the map's meta
 * values, so a test alters those to provoke a refusal. Round trips check that the starting axes or
 * unit can be recovered.
 */
#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/ANALYSIS/IMS/IMSMetaValueDictionary.h>
#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>

#include "ims_filters/ProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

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

  // Both scans share the drift positions 0, 0.5 and 1, so the grid is full and transposing it
  // needs no padding; that is what lets a second transpose restore the peaks exactly.
  PeakMap imsMap()
  {
    PeakMap map;
    map.push_back(scan(1.0, {{0.0, 1}, {0.5, 2}, {1.0, 3}}));
    map.push_back(scan(2.0, {{0.0, 4}, {0.5, 5}, {1.0, 6}}));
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
    map.setMetaValue(dictionary.potentialDifference().key, -4000.0);
    map.setMetaValue(dictionary.driftTubeLength().key, 10.0);
    map.setMetaValue(dictionary.temperature().key, 300.0);
    map.setMetaValue(dictionary.pressure().key, 1000.0);
    map.setMetaValue(dictionary.correctionFactor().key, 2.0);
    map.setMetaValue(dictionary.driftUnit().key, "raw");
    return map;
  }

  // Runs one conversion with the defaults except for the target; the source unit comes from the
  // map itself, which is why repeated calls can be chained.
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
  // Drift position 0.5 becomes the retention time, and its peaks are the intensities 2 and 5
  // measured there at times 1 and 2.
  EXPECT_EQ(map[1].getRT(), 0.5);
  ASSERT_EQ(map[1].size(), 2u);
  EXPECT_EQ(map[1][0], Peak1D(1.0, 2));
  EXPECT_EQ(map[1][1], Peak1D(2.0, 5));
  // Native IDs are numbered afresh by position, here up to three for three drift positions, so the
  // second transpose yields scan=1 and scan=2 again.
  EXPECT_EQ(map[2].getNativeID(), "scan=3");
  EXPECT_EQ(map.getMetaValue("U").toDouble(), 5000.0);

  IMSTranspose::transpose(map);
  ASSERT_EQ(map.size(), original.size());
  for (std::size_t i = 0; i < map.size(); ++i)
  {
    EXPECT_EQ(map[i].getRT(), original[i].getRT());
    EXPECT_EQ(static_cast<const std::vector<Peak1D>&>(map[i]), static_cast<const std::vector<Peak1D>&>(original[i]));
    EXPECT_EQ(map[i].getNativeID(), original[i].getNativeID());
    EXPECT_EQ(map[i].getDataProcessing(), original[0].getDataProcessing());
  }
}

TEST(IMSTranspose, OrdersByRTAndFillsTheUnionOfDriftPositionsWithZeros)
{
  PeakMap map;
  map.push_back(scan(3.0, {{0.0, 1}, {2.0, 3}}));
  // The NaN position must not create a spectrum of its own, and its intensity 99 appears nowhere
  // in the result.
  map.push_back(scan(1.0, {{1.0, 7}, {2.0, 8}, {std::nan(""), 99}}));
  // A scan without peaks adds no drift position but keeps its time, giving the zero at 2.0 in each
  // expected row.
  map.push_back(scan(2.0, {}));
  IMSTranspose::transpose(map);
  ASSERT_EQ(map.size(), 3u); // positions 0, 1, 2
  const std::vector<std::vector<Peak1D>> expected{
      {{1.0, 0}, {2.0, 0}, {3.0, 1}},
      {{1.0, 7}, {2.0, 0}, {3.0, 0}},
      {{1.0, 8}, {2.0, 0}, {3.0, 3}},
  };
  for (std::size_t p = 0; p < 3; ++p)
  {
    EXPECT_EQ(map[p].getRT(), static_cast<double>(p));
    EXPECT_EQ(static_cast<const std::vector<Peak1D>&>(map[p]), expected[p]) << "drift position " << p;
  }

  PeakMap empty;
  IMSTranspose::transpose(empty);
  EXPECT_TRUE(empty.empty());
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

  convert(map, "corrected_inverse_reduced_mobility");
  EXPECT_NEAR(map[0][1].getPos(), 0.4 * (300.0 / 273.15) * (1013.25 / 1000.0) / 2.0, 1e-15);

  // Each pass starts where the previous one ended, in raw after the first; the tolerance is
  // relative, as scaling and unscaling may round differently.
  for (const String& unit : IMSDriftConversion::units())
  {
    convert(map, unit);
    convert(map, "raw");
    EXPECT_NEAR(map[0][0].getPos(), 5.0, 5.0 * 1e-12) << "through " << unit;
    EXPECT_NEAR(map[0][1].getPos(), 10.0, 10.0 * 1e-12) << "through " << unit;
    EXPECT_EQ(map.getMetaValue(unit_key).toString(), "raw");
  }
}

TEST(IMSDriftConversion, RefusesMissingOrUnusableConditions)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  PeakMap no_length = mapWithConditions();
  no_length.removeMetaValue(dictionary.driftTubeLength().key);
  EXPECT_THROW(convert(no_length, "inverse_mobility"), Exception::MissingInformation);
  // The refused conversion has left the positions as they were.
  EXPECT_EQ(no_length[0][1].getPos(), 10.0);

  PeakMap zero_potential = mapWithConditions();
  zero_potential.setMetaValue(dictionary.potentialDifference().key, 0.0);
  EXPECT_THROW(convert(zero_potential, "inverse_mobility"), Exception::InvalidValue);

  PeakMap zero_pressure = mapWithConditions();
  zero_pressure.setMetaValue(dictionary.pressure().key, 0.0);
  // Plain inverse mobility uses no pressure, so zero passes here; the reduced form needs 1013.25 /
  // P and is refused.
  EXPECT_NO_THROW(convert(zero_pressure, "inverse_mobility"));
  EXPECT_THROW(convert(zero_pressure, "inverse_reduced_mobility"), Exception::InvalidValue);

  PeakMap unknown_unit = mapWithConditions();
  unknown_unit.setMetaValue(dictionary.driftUnit().key, "furlongs");
  // The target raw is valid, but the unit recorded in the map is not, so there is no known unit to
  // convert from.
  EXPECT_THROW(convert(unknown_unit, "raw"), Exception::IllegalArgument);

  IMSDriftConversion conversion;
  Param parameters = conversion.getDefaults();
  parameters.setValue("target_unit", "furlongs");
  EXPECT_THROW(conversion.setParameters(parameters), Exception::InvalidParameter);
}
