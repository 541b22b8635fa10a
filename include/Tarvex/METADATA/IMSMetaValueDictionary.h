#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <array>
#include <vector>

namespace Tarvex
{
  /// The meta values that describe an ion-mobility measurement: their keys, the names shown as
  /// column headings, and a description. One process-wide instance; nothing changes it.
  class IMSMetaValueDictionary
  {
  public:
    struct Entry
    {
      String key;
      String display_name;
      String description;
    };

    static const IMSMetaValueDictionary& create();

    /// Measurement conditions in the order the raw-file import sets them (entries 0 to 6).
    const Entry& potentialDifference() const { return conditions_[0]; }  ///< "U", V
    const Entry& driftTubeLength() const { return conditions_[1]; }      ///< cm
    const Entry& temperature() const { return conditions_[2]; }          ///< K
    const Entry& pressure() const { return conditions_[3]; }             ///< mbar
    const Entry& correctionFactor() const { return conditions_[4]; }
    const Entry& driftUnit() const { return conditions_[5]; }            ///< unit name of the drift axis
    const Entry& deadTime() const { return conditions_[6]; }             ///< "dead_time_rt", s
    const Entry& condition(std::size_t index) const { return conditions_.at(index); }
    static constexpr std::size_t condition_count = 7;

    /// The entries every IMS map carries (entries 0 to 5); the dead time is optional.
    const std::vector<Entry>& mapLevelEntries() const { return map_level_; }

    /// Key of a feature's label ("label").
    const Entry& label() const { return label_; }
    /// Further annotations of a feature, following the label.
    const std::array<Entry, 4>& featureEntries() const { return feature_entries_; }
    /// Values describing a reference database as a whole.
    const std::array<Entry, 4>& databaseEntries() const { return database_entries_; }

  private:
    IMSMetaValueDictionary();

    std::array<Entry, condition_count> conditions_;
    std::vector<Entry> map_level_;
    Entry label_;
    std::array<Entry, 4> feature_entries_;
    std::array<Entry, 4> database_entries_;
  };
}
