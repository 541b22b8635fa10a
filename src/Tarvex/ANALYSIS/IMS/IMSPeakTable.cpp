/*
 * Writes one table row per feature, combining the feature's own values with the apex intensity
 * looked up in the peak map and optional meta values. headerFields and the row built in
 * generatePeakTable must list their columns in the same order, because nothing else ties a value
 * to its heading. The separator is resolved when the parameters are updated, before a table is
 * written.
 */
#include <Tarvex/ANALYSIS/IMS/IMSPeakTable.h>

#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarvex
{
  namespace
  {
    const StringList& traceKeys()
    {
      namespace Keys = MetaValueKeys;
      // Header and rows both walk this list, so a key added here appears in both at the same
      // place.
      static const StringList keys{Keys::fit_quality,
                                   Keys::tailing_factor_rt_fit,
                                   Keys::tailing_factor_rt_data,
                                   Keys::sdev_rt,
                                   Keys::height_rt,
                                   Keys::centroid_drift_lower_bound,
                                   Keys::centroid_drift_upper_bound};
      return keys;
    }

    String metaText(const Feature& feature, const String& key)
    {
      // A missing value becomes an empty field, which keeps the later columns of the row in place.
      return feature.metaValueExists(key) ? feature.getMetaValue(key).toString() : String();
    }

    // Largest intensity of the peaks inside the box around the feature's hulls; NaN when none.
    double apexIntensity(const Feature& feature, const PeakMap& map)
    {
      // One box spans all hulls, so peaks in a gap between two hulls count as well. Dimension 0 is
      // retention time, dimension 1 the drift position.
      DRange<2> box;
      for (const ConvexHull2D& hull : feature.getConvexHulls())
      {
        const DRange<2> hull_box = hull.getBoundingBox();
        // An empty box has no real corners and must not stretch the common one.
        if (hull_box.isEmpty()) continue;
        box.extend(hull_box.minPosition());
        box.extend(hull_box.maxPosition());
      }
      double apex = std::numeric_limits<double>::quiet_NaN();
      // A feature without usable hulls has no region to search, so its apex stays NaN.
      if (box.isEmpty()) return apex;
      for (const auto& spectrum : map)
      {
        // Written as a negated range test so that a NaN retention time is skipped as well; the
        // bounds themselves are inside.
        if (!(spectrum.getRT() >= box.minPosition(0) && spectrum.getRT() <= box.maxPosition(0))) continue;
        for (const Peak1D& peak : spectrum)
        {
          if (!(peak.getPos() >= box.minPosition(1) && peak.getPos() <= box.maxPosition(1))) continue;
          const double intensity = peak.getIntensity();
          // NaN marks that nothing has been found yet, so even a first intensity of 0 or below is
          // taken. A NaN intensity never displaces a number, because the comparison is false.
          if (std::isnan(apex) || intensity > apex) apex = intensity;
        }
      }
      return apex;
    }
  }

  IMSPeakTable::IMSPeakTable() : DefaultParamHandler("IMSPeakTable")
  {
    defaults_.setValue("separator", ",", "Field separator of the table: a comma, a semicolon or a tab.");
    defaults_.setValidStrings("separator", {",", ";", "tab"});
    defaultsToParam_();
  }

  void IMSPeakTable::updateMembers_()
  {
    // The parameter spells the tab as a word, so it has to become the character before the check
    // for a single one.
    separator_ = singleCharacterSeparator(separatorText(param_.getValue("separator").toString()), __FILE__, __LINE__);
  }

  String IMSPeakTable::separatorText(const String& parameter) { return parameter == "tab" ? String("\t") : parameter; }

  StringList IMSPeakTable::headerFields(const String& drift_unit)
  {
    // The first nine headings match the nine fixed fields of a row, followed by the trace keys and
    // the label.
    StringList header{"index",      "unique id",  "RT [s]", IMSDriftConversion::getMobilityUnitString(drift_unit),
                      "intensity",  "apex intensity", "FWHM [s]", "quality", "charge"};
    header.insert(header.end(), traceKeys().begin(), traceKeys().end());
    header.push_back(IMSMetaValueDictionary::create().label().display_name);
    return header;
  }

  void IMSPeakTable::generatePeakTable(const FeatureMap& features, const PeakMap& map, const String& path) const
  {
    const String& unit_key = IMSMetaValueDictionary::create().driftUnit().key;
    // A map that does not state its drift unit gets "raw" as the unit for the heading.
    const String drift_unit = map.metaValueExists(unit_key) ? map.getMetaValue(unit_key).toString() : String("raw");

    CsvFile table(separator_, true);
    table.addRow(headerFields(drift_unit));
    for (std::size_t i = 0; i < features.size(); ++i)
    {
      const Feature& feature = features[i];
      StringList row{String(i),
                     String(feature.getUniqueId()),
                     String(feature.getRT()),
                     String(feature.getMZ()),
                     String(feature.getIntensity()),
                     String(apexIntensity(feature, map)),
                     String(feature.getWidth()),
                     String(feature.getOverallQuality()),
                     String(feature.getCharge())};
      for (const String& key : traceKeys()) row.push_back(metaText(feature, key));
      row.push_back(metaText(feature, MetaValueKeys::label));
      table.addRow(row);
    }
    table.store(path);
  }
}
