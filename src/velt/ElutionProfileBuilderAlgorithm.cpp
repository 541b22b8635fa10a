/*
 * Turns a drift map and a set of centroids into elution profiles with matching drift spectra, and
 * lays profiles out as ASCII text. exportMode folds the export options into one number, which
 * chromatogramForm and exportsDriftSpectra read to steer generateProfiles. readCentroidText can
 * add centroids to the feature map beforehand, and checkRawFileOrigin compares the recorded origin
 * of map and features. The finished profiles can go to asciiChromatograms. The functions share no
 * state, but generateProfiles needs a map sorted by RT, because nearestSpectrum looks up its
 * neighbours with a lower bound.
 */
#include "ElutionProfileBuilderAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSChromatogramExport.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace Tarvex::ElutionProfileBuilderAlgorithm
{
  namespace
  {
    // The source the tool's exceptions name.
    constexpr const char* tool_source = "src/velt/ElutionProfileBuilder";

    const char* const raw_file_hint =
        " - please re-run pipeline with latest version of DriftRawIngest to enable check for matching source raw "
        "data files (.dat)";

    // "parameter: in" of the first record written by DriftRawIngest; empty when there is none.
    String rawFileOf(const std::vector<DataProcessing>& records)
    {
      for (const DataProcessing& record : records)
      {
        // The first matching record decides: if it lacks the key, the result is empty and later
        // records are not looked at.
        if (record.getSoftware().getName() != "DriftRawIngest") continue;
        const String raw_file_key = MetaValueKeys::parameterKey("in");
        return record.metaValueExists(raw_file_key) ? record.getMetaValue(raw_file_key).toString() : String();
      }
      return String();
    }

    String location(const CsvFile& table, std::size_t row)
    {
      return "line " + String(static_cast<unsigned long long>(table.lineNumber(row))) + " of '" +
             table.getFilename() + "'";
    }

    // Translates a ConversionError, which cannot know the file, into a ParseError that quotes the
    // field with its line and file name. Other exceptions pass through unchanged.
    double centroidNumber(const CsvFile& table, std::size_t row, const String& field)
    {
      try
      {
        return field.toDouble();
      }
      catch (const Exception::ConversionError&)
      {
        throw Exception::ParseError(tool_source, 526, "<unknown>", "'" + field + "' in " + location(table, row),
                                    "Invalid number in txt file");
      }
    }

    // The spectrum of the RT-sorted `map` strictly nearest to `rt` within `tolerance`.
    const PeakMap::SpectrumType* nearestSpectrum(const PeakMap& map, double rt, double tolerance)
    {
      // Stands in for the distance of a neighbour that does not exist, so that the one that does
      // exist wins. In an empty map both distances are equal and neither test below succeeds.
      constexpr double far = std::numeric_limits<double>::max();
      const auto next = map.lowerBoundRT(rt);
      const double a = next == map.end() ? far : std::fabs(next->getRT() - rt);
      const double b = next == map.begin() ? far : std::fabs(std::prev(next)->getRT() - rt);
      // For rt 10.0, spectra at 9.5 and 10.2 and a tolerance of 1.0, next is the one at 10.2, a is
      // 0.2 and b is 0.5, so 10.2 is returned. Equal distances satisfy neither test and give
      // nullptr, as does a distance equal to the tolerance.
      if (a < b && a < tolerance) return &*next;
      if (a > b && b < tolerance) return &*std::prev(next);
      return nullptr;
    }

    // One channel of the ASCII file: its RTs, its values (intensity x 1000) and its drift.
    struct Channel
    {
      std::vector<double> rts;
      std::vector<double> values;
      // Stays NaN when a spectrum carries no precursor to take the drift from.
      double drift = std::numeric_limits<double>::quiet_NaN();
    };

    // Brings both profile forms into one layout, so that asciiChromatograms need not tell them
    // apart. The order of the channels is that of the map.
    std::vector<Channel> channelsOf(const PeakMap& profiles)
    {
      std::vector<Channel> channels;
      for (const auto& chromatogram : profiles.getChromatograms())
      {
        Channel& channel = channels.emplace_back();
        channel.drift = chromatogram.getPrecursor().getMZ();
        for (const ChromatogramPeak& peak : chromatogram)
        {
          channel.rts.push_back(peak.getRT());
          channel.values.push_back(peak.getIntensity() * 1000.0);
        }
      }
      // Spectra are used only when the map has no chromatogram at all; in a map holding both, the
      // spectra are left out.
      if (!profiles.getChromatograms().empty()) return channels;
      for (const auto& spectrum : profiles)
      {
        Channel& channel = channels.emplace_back();
        if (!spectrum.getPrecursors().empty()) channel.drift = spectrum.getPrecursors().front().getMZ();
        for (const Peak1D& peak : spectrum)
        {
          // In a profile stored as a spectrum the peak position is the retention time, not an m/z.
          channel.rts.push_back(peak.getPos());
          // Formed in single precision, as the float intensity is stored.
          channel.values.push_back(static_cast<float>(peak.getIntensity()) * 1000.0f);
        }
      }
      return channels;
    }

    // Builds one header line: the head, one field per channel, then the tail if it is not empty.
    // Two channels and the tail "Hz" give four fields.
    template <typename Field>
    StringList row(const String& head, const std::vector<Channel>& channels, Field field, const String& tail = "")
    {
      StringList fields{head};
      for (const Channel& channel : channels) fields.push_back(field(channel));
      if (!tail.empty()) fields.push_back(tail);
      return fields;
    }
  }

  // Combinations that are not listed give 0. For example, MS1 with MS1 is mode 2 with a second
  // output file but invalid without one.
  unsigned exportMode(bool out_spec_given, const String& spectra_export, const String& chrom_export)
  {
    if (out_spec_given)
    {
      if (spectra_export == "MS1" && chrom_export == "Chr") return 1;
      if (spectra_export == "MS1" && chrom_export == "MS1") return 2;
      return 0;
    }
    if (spectra_export == "MS1" && chrom_export == "Chr") return 3;
    if (spectra_export == "MS1" && chrom_export == "MS2") return 4;
    if (spectra_export == "MS2" && chrom_export == "MS1") return 5;
    if (spectra_export == "None" && chrom_export == "MS1") return 6;
    if (spectra_export == "None" && chrom_export == "Chr") return 7;
    return 0;
  }

  String invalidModeMessage(bool out_spec_given, const String& spectra_export, const String& chrom_export)
  {
    return "Invalid combination of parameters: \"chrom_export\" = " + chrom_export + " \"spectra_export\" = " +
           spectra_export + (out_spec_given ? " using two output files." : " using a single output file.");
  }

  bool chromatogramForm(unsigned mode) { return mode == 1 || mode == 3 || mode == 7; }

  // The lower bound shuts out the invalid mode 0; modes 6 and 7 are those with spectra_export
  // "None".
  bool exportsDriftSpectra(unsigned mode) { return mode >= 1 && mode <= 5; }

  void readCentroidText(const String& path, FeatureMap& features)
  {
    const CsvFile table(path, ',', false, -1);
    // Rows are collected here first and appended only after the last one has been parsed, which is
    // what keeps the caller's map unchanged when a row throws.
    FeatureMap centroids;
    StringList fields;
    for (std::size_t k = 0; k < table.rowCount(); ++k)
    {
      table.getRow(k, fields);
      if (fields.size() != 2)
      {
        throw Exception::ParseError(
            tool_source, 526, "<unknown>", "[" + joinStrings(fields, ", ") + "] in " + location(table, k),
            "Invalid line in txt file having " + String(static_cast<unsigned long long>(fields.size())) +
                " elements instead of two (<centroid_rt (msec)>,<centroid_drift(sec)>)");
      }
      Feature feature;
      feature.setRT(centroidNumber(table, k, fields[0]));
      feature.setMZ(centroidNumber(table, k, fields[1]));
      // Built from the row index starting at 0, so the first row gets "Manual_0". Features already
      // in the caller's map do not shift the count.
      feature.setUniqueId("Manual_" + String(static_cast<unsigned long long>(k)));
      centroids.push_back(feature);
    }
    features.insert(features.end(), centroids.begin(), centroids.end());
  }

  void checkRawFileOrigin(const PeakMap& map, const FeatureMap& features, std::ostream& warnings)
  {
    // Guards the access to map[0] below. The check is informative only: it writes warnings and
    // never stops the caller.
    if (map.empty()) return;
    const String mzml_raw = rawFileOf(map[0].getDataProcessing());
    const String feature_raw = rawFileOf(features.getDataProcessing());
    if (mzml_raw.empty())
    {
      warnings << "Warning: No raw data file found in processing info of mzML file" << raw_file_hint << std::endl;
    }
    else if (feature_raw.empty())
    {
      warnings << "Warning: No raw data file found in processing info of featureXML file" << raw_file_hint
               << std::endl;
    }
    else if (mzml_raw != feature_raw)
    {
      warnings << "Warning: The raw data files for both input files do not match! Possibly you are using different "
                  "experiments."
               << std::endl
               << mzml_raw << " vs. " << feature_raw << std::endl
               << "Continue processing" << std::endl;
    }
  }

  // By the formula in the header, 100 spectra spread over 50 s give 2 x 0.5 = 1 s. A result of 0
  // makes nearestSpectrum find nothing, since a distance must be less than the tolerance.
  double defaultRTTolerance(const PeakMap& map) { return 2.0 * map.meanScanSpacing(); }

  void generateProfiles(const PeakMap& map, const FeatureMap& features, unsigned mode, double rt_tolerance,
                        const Param& export_parameters, PeakMap& profiles, PeakMap& drift_spectra,
                        std::ostream& warnings)
  {
    IMSChromatogramExport exporter;
    exporter.setParameters(export_parameters);
    for (const Feature& feature : features)
    {
      // Filled from the profile in either branch and later set on the drift spectrum, so that the
      // two carry the same precursor.
      std::vector<Precursor> precursors;
      if (chromatogramForm(mode))
      {
        PeakMap::ChromatogramType chromatogram;
        // The type of the last argument selects the overload, here a chromatogram and in the other
        // branch a spectrum.
        exporter.getChromatogram(feature, map, chromatogram);
        // A feature without a profile is dropped here completely, so it gets no drift spectrum
        // either.
        if (chromatogram.empty()) continue;
        precursors.push_back(chromatogram.getPrecursor());
        profiles.addChromatogram(chromatogram);
      }
      else
      {
        PeakMap::SpectrumType spectrum;
        exporter.getChromatogram(feature, map, spectrum);
        if (spectrum.empty()) continue;
        // Must be copied before the spectrum is moved into profiles on the next line.
        precursors = spectrum.getPrecursors();
        profiles.push_back(std::move(spectrum));
      }
      if (!exportsDriftSpectra(mode)) continue;

      const double rt = feature.getRT();
      const PeakMap::SpectrumType* nearest = nearestSpectrum(map, rt, rt_tolerance);
      if (nearest == nullptr)
      {
        warnings << "No peaks found within window of =/- " << String(rt_tolerance) << " around centroid rt "
                 << String(rt) << " msec. Empty spectrum generated!" << std::endl;
        continue;
      }
      // A copy is needed because the map is const and one scan can be the nearest to several
      // features, each of which sets its own id, RT and precursors.
      PeakMap::SpectrumType drift_spectrum = *nearest;
      drift_spectrum.setMetaValue(MetaValueKeys::generating_feature, String(feature.getUniqueId()));
      // Replaces the RT of the scan by that of the centroid, so that the drift spectrum sorts with
      // its feature.
      drift_spectrum.setRT(rt);
      drift_spectrum.setPrecursors(precursors);
      drift_spectra.push_back(std::move(drift_spectrum));
    }
  }

  // The half is added away from zero on either side: 2.5 gives floor(3.0) = 3 and -2.5 gives
  // ceil(-3.0) = -3.
  double roundHalfAwayFromZero(double x) { return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

  int samplingRate(std::size_t points, double first_rt, double last_rt)
  {
    const double span = last_rt - first_rt;
    // Written as a negated comparison so that a NaN span also gives 0 instead of reaching the
    // division.
    if (points < 2 || !(span > 0)) return 0;
    // Counts intervals, not points: 601 points over 60 s are 600 intervals and give 10.
    const double rate = std::floor(static_cast<double>(points - 1) / span + 0.5);
    // Converting a double beyond the range of int is undefined, so a very small span is capped at
    // the largest int.
    if (!(rate < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return static_cast<int>(rate);
  }

  CsvFile asciiChromatograms(const PeakMap& profiles)
  {
    const std::vector<Channel> channels = channelsOf(profiles);
    // Makes a field function that ignores its channel, for header lines that repeat the same text
    // in each column.
    const auto constant = [](const char* text) { return [text](const Channel&) { return String(text); }; };

    CsvFile file('\t', false);
    file.addRow({"Version:", "3"});
    file.addRow({"Maxchannels:", String(static_cast<unsigned long long>(channels.size()))});
    file.addRow({"Sample ID:", "ElutionProfileBuilder"});
    file.addRow({"Data File:", profiles.getLoadedFilePath()});
    file.addRow({"Method:", "Orvanta"});
    StringList user{"User Name:", "Kobaltix User", "Drift:"};
    for (const Channel& channel : channels) user.push_back(String(channel.drift));
    // Keeps a field after "Drift:" even when there are no channels.
    if (channels.empty()) user.push_back("");
    file.addRow(user);
    file.addRow({"Acquisition Date and Time:", profiles.getDateTime().getDate(), profiles.getDateTime().getTime()});
    file.addRow(row("Sampling rate:", channels, [](const Channel& c) {
      return c.rts.empty() ? String("0") : String(samplingRate(c.rts.size(), c.rts.front(), c.rts.back()));
    }, "Hz"));
    file.addRow(row("Total Data Points:", channels,
                    [](const Channel& c) { return String(static_cast<unsigned long long>(c.rts.size())); }, "Pts."));
    file.addRow(row("X Axis Title:", channels, constant("Minutes")));
    file.addRow(row("Y Axis Title:", channels, constant("mV")));
    // The factor is 1/60, which takes RTs in seconds to the minutes of the axis title. Both
    // multipliers are fixed texts with a decimal comma, independent of any number formatting.
    file.addRow(row("X Axis Multiplier:", channels, constant("0,016667")));
    // Undoes the factor 1000 that channelsOf applied: an intensity of 12.3456 is written as 12346
    // and read as 12.346.
    file.addRow(row("Y Axis Multiplier:", channels, constant("0,001")));
    // The channels follow one another in a single column without a separator, so a reader needs
    // the counts of "Total Data Points:" to split them. The order must therefore match that of the
    // header fields.
    for (const Channel& channel : channels)
      for (double value : channel.values) file.addRow({String(roundHalfAwayFromZero(value))});
    return file;
  }

  void numberSpectra(PeakMap& map, const String& prefix)
  {
    // Sorting comes first so that the numbers in the native ids follow the RT order, starting at
    // 0.
    map.sortSpectra(true);
    for (std::size_t i = 0; i < map.size(); ++i)
      map[i].setNativeID(prefix + String(static_cast<unsigned long long>(i)));
  }

  std::optional<std::uint64_t> generatingFeature(const PeakMap::ChromatogramType& chromatogram)
  {
    if (!chromatogram.metaValueExists(MetaValueKeys::generating_feature)) return std::nullopt;
    const String text = chromatogram.getMetaValue(MetaValueKeys::generating_feature).toString();
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be consumed: "42" is accepted, while "42a", "-1", " 42" and a number too
    // large for 64 bits give nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return id;
  }

  String splitFileName(const String& out, const Feature& feature, std::size_t occurrence)
  {
    String name = File::removeExtension(out) + "_" + String(feature.getRT()) + "_" + String(feature.getMZ());
    // Occurrences 0 and 1 share the plain name; the third chromatogram of the same RT and drift
    // gets "_3" before the extension.
    if (occurrence > 1) name += "_" + String(static_cast<unsigned long long>(occurrence));
    return name + "." + out.suffix('.');
  }
}
