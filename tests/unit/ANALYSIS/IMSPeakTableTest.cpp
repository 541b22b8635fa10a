/*
 * Checks the text table written for a feature map: its header, the formatting of its values and
 * the peaks that give the apex intensity. Small feature and peak maps are written to a temporary
 * directory and read back, as raw text or through the CSV reader. The drift unit is a meta value
 * of the peak map and decides the title of the drift column, which the last test checks on its
 * own.
 */
#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/ANALYSIS/IMS/IMSPeakTable.h>
#include <Tarvex/FORMAT/CsvFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  // The exact header for a map without a drift unit: 17 columns, with the drift column in
  // milliseconds.
  const String header_raw = "index,unique id,RT [s],DT [ms],intensity,apex intensity,FWHM [s],quality,charge,"
                            "fit_quality,tailing_factor_rt_fit,tailing_factor_rt_data,sdev_rt,height_rt,"
                            "centroid_drift_lb,centroid_drift_ub,Label";

  // The trace at drift 5.1 has the intensities 100, 110 and 120. The peaks at 5.0 and 9.0 are
  // decoys that a correct apex search must leave out.
  PeakMap smallMap()
  {
    PeakMap map;
    for (double rt : {10.0, 11.0, 12.0})
    {
      PeakMap::SpectrumType spectrum;
      spectrum.setRT(rt);
      spectrum.emplace_back(5.0, 1.0f);
      spectrum.emplace_back(5.1, static_cast<float>(rt * 10.0)); // the trace, highest at RT 12
      spectrum.emplace_back(9.0, 1000.0f);                        // far off in drift
      map.push_back(spectrum);
    }
    return map;
  }
}

TEST(IMSPeakTable, EmptyFeatureMapGivesTheHeader)
{
  TempDirectory dir;
  IMSPeakTable().generatePeakTable(FeatureMap(), PeakMap(), dir.file("t.csv"));
  EXPECT_EQ(Tarvex::Test::readFile(dir.file("t.csv")), header_raw + "\n");
}

TEST(IMSPeakTable, OneRowPerFeature)
{
  TempDirectory dir;
  PeakMap map = smallMap();
  map.setMetaValue("drift_unit", "inverse_reduced_mobility");

  FeatureMap features;
  Feature traced(11.0, 5.1, 250.5f);
  traced.setUniqueId(77);
  traced.setWidth(1.5f);
  traced.setOverallQuality(0.1f);
  ConvexHull2D hull;
  // The hull spans drift 5.05 to 5.15, so of the peaks only those at 5.1 fall inside. The apex
  // intensity is therefore 120, not the 1000 found at drift 9.0.
  hull.addPoints({{10.0, 5.05}, {12.0, 5.15}});
  traced.getConvexHulls().push_back(hull);
  traced.setMetaValue("fit_quality", 0.1);
  traced.setMetaValue("centroid_drift_ub", 5.2);
  // The label contains the separator, so it must be written in a way that reads back as one field.
  traced.setMetaValue("label", "acetone, dimer");
  features.push_back(traced);
  features.push_back(Feature(1.0 / 3.0, 7.0, 1.0f)); // no hull, no meta values

  IMSPeakTable table;
  Param p = table.getParameters();
  table.generatePeakTable(features, map, dir.file("t.csv"));

  CsvFile csv(dir.file("t.csv"), ',', true);
  ASSERT_EQ(csv.rowCount(), 3u);
  EXPECT_EQ(csv.row(0), IMSPeakTable::headerFields("inverse_reduced_mobility"));
  EXPECT_EQ(csv.row(0)[3], IMSDriftConversion::getMobilityUnitString("inverse_reduced_mobility"));
  // The quality was set as the float 0.1f and must print as 0.1, without the digits a widening to
  // double would add. Meta values that are not set give empty fields.
  EXPECT_EQ(csv.row(1), (StringList{"0", "77", "11", "5.1", "250.5", "120", "1.5", "0.1", "0", "0.1", "", "", "", "",
                                    "", "5.2", "acetone, dimer"}));
  // Without a hull there is no region to search, so the apex intensity is nan. One third keeps 16
  // digits.
  EXPECT_EQ(csv.row(2), (StringList{"1", "0", "0.3333333333333333", "7", "1", "nan", "0", "0", "0", "", "", "", "",
                                    "", "", "", ""}));

  p.setValue("separator", "tab");
  table.setParameters(p);
  table.generatePeakTable(FeatureMap(), map, dir.file("tab.csv"));
  EXPECT_EQ(CsvFile(dir.file("tab.csv"), '\t', true).row(0).size(), 17u);
}

TEST(IMSDriftConversion, MobilityUnitStrings)
{
  EXPECT_EQ(IMSDriftConversion::getMobilityUnitString("raw"), "DT [ms]");
  EXPECT_EQ(IMSDriftConversion::getMobilityUnitString("inverse_mobility"), "1/K [V*s/cm^2]");
  EXPECT_EQ(IMSDriftConversion::getMobilityUnitString("corrected_inverse_reduced_mobility"),
            "1/K0 corrected [V*s/cm^2]");
  // An unknown unit gives a fixed text instead of its own name, so a comma in the name cannot
  // reach the header.
  EXPECT_EQ(IMSDriftConversion::getMobilityUnitString("a,b"), "unknown mobility unit");
}
