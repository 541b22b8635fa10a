#pragma once

#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/KERNEL/FeatureMap.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace Tarvex::ElutionProfileBuilderAlgorithm
{
  /// The export mode (1 to 7) of an option combination, 0 when the combination is invalid:
  ///
  /// | mode | out_spec | spectra_export | chrom_export | profiles        | drift spectra      |
  /// | 1    | given    | MS1            | Chr          | chromatograms   | to out_spec        |
  /// | 2    | given    | MS1            | MS1          | spectra         | to out_spec        |
  /// | 3    | empty    | MS1            | Chr          | chromatograms   | beside them in out |
  /// | 4    | empty    | MS1            | MS2          | spectra, level 2| beside them in out |
  /// | 5    | empty    | MS2            | MS1          | spectra         | level 2, in out    |
  /// | 6    | empty    | None           | MS1          | spectra         | none               |
  /// | 7    | empty    | None           | Chr          | chromatograms   | none (split files) |
  unsigned exportMode(bool out_spec_given, const String& spectra_export, const String& chrom_export);
  /// The warning for an invalid combination (mode 0).
  String invalidModeMessage(bool out_spec_given, const String& spectra_export, const String& chrom_export);
  /// Whether the profiles of `mode` are chromatograms (modes 1, 3, 7) rather than spectra.
  bool chromatogramForm(unsigned mode);
  /// Whether `mode` exports the drift spectrum nearest to each centroid (modes 1 to 5).
  bool exportsDriftSpectra(unsigned mode);

  /// Appends one feature per row of the centroid text `path` ("<RT [s]>,<drift [ms]>"), with
  /// the unique id of the text "Manual_" + row index. A row without exactly two fields or with a
  /// field that is no number throws Exception::ParseError naming the file and line
  /// and leaves `features` as it was.
  void readCentroidText(const String& path, FeatureMap& features);

  /// Warns on `warnings` when the raw file ("parameter: in" of the first "DriftRawIngest"
  /// record) of the map's first spectrum and that of the feature map are not known or differ.
  void checkRawFileOrigin(const PeakMap& map, const FeatureMap& features, std::ostream& warnings);

  /// Twice the mean scan spacing of an RT-sorted map: 2 x (last RT - first RT) / spectra, over
  /// the spectra with a finite RT (MSExperiment::meanScanSpacing); 0 without any.
  double defaultRTTolerance(const PeakMap& map);

  /// Fills `profiles` (chromatograms or spectra, by `mode`) with the elution profile of each
  /// feature (IMSChromatogramExport with `export_parameters`; features without data give none)
  /// and, in modes 1 to 5, `drift_spectra` with a copy of the spectrum of `map` nearest to the
  /// feature's RT within `rt_tolerance` (strictly nearer than its other neighbour), at the
  /// feature's RT, with its "generating_feature" and the profile's precursor. A feature without
  /// such a spectrum is named on `warnings`. `map` must be sorted (MSExperiment::sortSpectra).
  void generateProfiles(const PeakMap& map, const FeatureMap& features, unsigned mode, double rt_tolerance,
                        const Param& export_parameters, PeakMap& profiles, PeakMap& drift_spectra,
                        std::ostream& warnings);

  /// `x` rounded to a whole number, halves away from zero.
  double roundHalfAwayFromZero(double x);
  /// Points per second of a profile of `points` points from `first_rt` to `last_rt`, rounded;
  /// 0 for fewer than two points or a span that is not positive.
  int samplingRate(std::size_t points, double first_rt, double last_rt);

  /// The ASCII chromatogram file of the external RT program: 13 header lines and one line per
  /// point (intensity x 1000, rounded). Each chromatogram of `profiles` is one channel, or, when
  /// it has none, each spectrum (its peaks at RT positions, its drift the precursor's). Fields
  /// are separated by tabs and never quoted: a path holding a tab or a line break cannot be
  /// stored.
  CsvFile asciiChromatograms(const PeakMap& profiles);

  /// Sorts the spectra by RT and their peaks by position and names spectrum i `prefix` + i.
  void numberSpectra(PeakMap& map, const String& prefix);

  /// The unique id in the "generating_feature" of `chromatogram`, or nothing when the value is
  /// missing or no unsigned decimal number.
  std::optional<std::uint64_t> generatingFeature(const PeakMap::ChromatogramType& chromatogram);
  /// The file of one split chromatogram: `out` without extension + "_" + RT + "_" + drift + "."
  /// + the extension of `out`. The `occurrence`-th chromatogram of the same RT and drift (from 2
  /// on) gets "_" + `occurrence` before the extension, so that it does not replace the first.
  String splitFileName(const String& out, const Feature& feature, std::size_t occurrence = 1);
}
