/*
 * Provides one shared, read-only table of the meta values used for IMS data, each entry with a
 * key, a label and a description. The entries are grouped into measurement conditions, the feature
 * label, other feature values and reference database values. map_level_ is copied from conditions_
 * during construction, so conditions_ has to be declared before it in the class, whatever the
 * order of the initialiser list.
 */
#include <Tarvex/ANALYSIS/IMS/IMSMetaValueDictionary.h>

namespace Tarvex
{
  const IMSMetaValueDictionary& IMSMetaValueDictionary::create()
  {
    // The static local is built on the first call, and C++ makes that initialisation thread-safe.
    // Later calls return the same object, so references to it stay valid until static objects are
    // destroyed at program exit.
    static const IMSMetaValueDictionary instance;
    return instance;
  }

  // Keys must differ from each other and from the literal keys the raw-file import writes beside
  // them ("B", "intens_unit", "setSampleFreq", "trueSampleFreq", "recordLength").
  IMSMetaValueDictionary::IMSMetaValueDictionary()
      : conditions_{{
            {"U", "Potential difference [V]", "electric potential difference across the drift tube"},
            {"drift_tube_length", "Drift tube length [cm]", "length of the drift tube"},
            {"temperature", "Temperature [K]", "temperature of the drift gas"},
            {"pressure", "Pressure [mbar]", "pressure of the drift gas"},
            {"correction_factor", "Correction factor", "instrument-specific correction factor of the mobility"},
            {"drift_unit", "Drift unit", "unit of the drift axis (raw: drift time in ms)"},
            {"dead_time_rt", "Dead time [s]", "retention time before the sample reaches the detector"},
        }},
        map_level_(conditions_.begin(), conditions_.end()),
        label_{"label", "Label", "label assigned to a feature from a reference database"},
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
