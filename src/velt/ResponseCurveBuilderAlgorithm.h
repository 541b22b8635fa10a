#pragma once

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationBase.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace Tarvex::ResponseCurveBuilderAlgorithm
{
  /// Receives one line about a row of the table that could not be used.
  using Warning = std::function<void(const String&)>;

  /// The unique id in the text of an "Internal Id" field: all digits are read whole; otherwise
  /// the first three characters are a prefix and the rest must be digits. Throws
  /// Exception::ConversionError for anything else or an id beyond 64 bits.
  std::uint64_t parseInternalId(const String& text);

  /// Whether `text` begins with a decimal number (blanks, a sign, digits with an optional
  /// fraction: "2", "-0.5 ng/ml", ".5"), as a known concentration must.
  bool beginsWithDecimalNumber(const String& text);

  /// Reads the known concentrations of a completed calibration sheet (the layout
  /// ResponseSheetWriter writes, or rows of its own) onto the groups of `map`.
  ///
  /// Rows (fields split at `separator`; a field in double quotes may hold the separator):
  /// - "Label", label[, ..., "Internal Id", id, ...]: the pending label; with an "Internal Id"
  ///   field the row also names its group, as the next row does.
  /// - "Internal Id", id: selects the group with that unique id and gives it the pending
  ///   label as "label" (without a pending label its own label stays).
  /// - "Known concentration", c1, c2, ...: on the selected group the field i (from 1), which
  ///   belongs to map index i - 1, becomes the meta value quant tag + ":" + i (the text as it
  ///   is), except "NaN", empty fields and fields that do not begin with a number (a word,
  ///   reported through `warn`); then nothing is selected and no label pending.
  /// - every other row is ignored.
  /// A "Known concentration" row without a selected group and a sheet that sets no
  /// concentration at all are reported through `warn`.
  ///
  /// Throws Exception::ParseError for an "Internal Id" without an id (or with an id that is no
  /// number) and for a concentration that begins like a number but is not a plain one ("1,5",
  /// "2.5 ng/ml", which would be read as another value), Exception::InvalidValue for an id that
  /// no group has or that several groups share, all naming the file and line; rows read before
  /// stay applied.
  void readCalibrationTable(ConsensusMap& map, const String& path, char separator, const Warning& warn);

  /// Input map index -> sample position: each line of `samples` names the file of one input
  /// map (its file description's file name, exactly), the line's position being the sample;
  /// without lines every map is its own sample. The curves read every map's known
  /// concentration by its map index, as the sheet holds it, so the order of the lines does not
  /// pair a map with another map's concentration. Each line is echoed to `echo`. Throws
  /// Exception::InvalidValue for a line that names no input ("no map for sample id") and for an
  /// input that no line names ("no sample id for map"); with `samples_file`, the file the lines
  /// came from, the message names it and the line.
  IMSExternalCalibrationBase::SampleOfMap sampleOfMap(const ConsensusMap& map, const StringList& samples,
                                                      std::ostream& echo, const String& samples_file = String());

  /// Replaces `out` by `in` without its groups, then adds every group of `in` for which a curve
  /// could be estimated, carrying the curve: piecewise linear, or polynomial with the
  /// parameters `polynomial`. Each group left out, and each known concentration that is a
  /// text but no number, is named through `warn`.
  void buildCalibrationCurves(const ConsensusMap& in, ConsensusMap& out,
                              const IMSExternalCalibrationBase::SampleOfMap& sample_of_map, bool piecewise_linear,
                              const Param& polynomial, const Warning& warn);
}
