/*
 * Builds one fixed table of the metadata that belongs to drift-tube measurements, pairing a
 * storage key with a display name and a description. Measurement conditions, the feature label,
 * the entries of a compound and those of a reference database are kept in separate members.
 * map_level_ is built from the first six conditions, which leaves out dead_time, so the order of
 * that list matters: an entry inserted near its front pushes another one out of map_level_.
 * Because map_level_ reads conditions_, the class must declare conditions_ before it.
 */
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>

#include <Tarvex/METADATA/MetaValueKeys.h>

namespace Tarvex
{
  // Hands out the same object on each call; callers get a const reference and own nothing.
  const IMSMetaValueDictionary& IMSMetaValueDictionary::create()
  {
    // Built on the first call, and the language guarantees that this happens once even if several
    // threads arrive together.
    static const IMSMetaValueDictionary instance;
    return instance;
  }

  // Keys must differ from each other and from the other keys of MetaValueKeys that the raw-file
  // import writes beside them.
  IMSMetaValueDictionary::IMSMetaValueDictionary()
      : conditions_{{
            {MetaValueKeys::potential_difference, "Potential difference [V]", "electric potential difference across the drift tube"},
            {MetaValueKeys::drift_tube_length, "Drift tube length [cm]", "length of the drift tube"},
            {MetaValueKeys::temperature, "Temperature [K]", "temperature of the drift gas"},
            {MetaValueKeys::pressure, "Pressure [mbar]", "pressure of the drift gas"},
            {MetaValueKeys::correction_factor, "Correction factor", "instrument-specific correction factor of the mobility"},
            {MetaValueKeys::drift_unit, "Drift unit", "unit of the drift axis (raw: drift time in ms)"},
            {MetaValueKeys::dead_time, "Dead time [s]", "retention time before the sample reaches the detector"},
        }},
        map_level_(conditions_.begin(), conditions_.begin() + 6),
        label_{MetaValueKeys::label, "Label", "label assigned to a feature from a reference database"},
        feature_entries_{{
            {"compound_name", "Compound name", "name of the compound a feature stands for"},
            {"identification_score", "Identification score", "score of the label assignment"},
            {"cas_number", "CAS number", "CAS registry number of the compound"},
            {"comment", "Comment", "free comment on the compound"},
        }},
        database_entries_{{
            {"db_name", "Database name", "name of the reference database"},
            {"db_version", "Database version", "version of the reference database"},
            {"db_author", "Database author", "person who built the reference database"},
            {"db_date", "Database date", "date the reference database was built"},
        }}
  {
  }
}
