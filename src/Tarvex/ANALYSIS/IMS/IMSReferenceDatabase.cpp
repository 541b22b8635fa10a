/*
 * Builds a reference database as a consensus map with one entry per label found in the runs. The
 * features carrying a label become handles of its entry, which then gets the mean position and
 * intensity of those handles. Entries stand in the order in which their labels first appear; the
 * map from label to index serves only for lookup. A labelled feature that cannot become a handle
 * stops the build with an exception.
 */
#include <Tarvex/ANALYSIS/IMS/IMSReferenceDatabase.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <map>

namespace Tarvex
{
  namespace
  {
    /// The keys an entry takes from its features: the further feature entries and the
    /// measurement conditions, the optional dead time included.
    std::vector<String> copiedKeys()
    {
      const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
      std::vector<String> keys;
      for (const auto& entry : dictionary.featureEntries()) keys.push_back(entry.key);
      for (const auto& entry : dictionary.mapLevelEntries()) keys.push_back(entry.key);
      keys.push_back(dictionary.deadTime().key);
      return keys;
    }

    void placeAtHandleMean(ConsensusFeature& entry)
    {
      // Unweighted means, summed in double: handles with intensities 100 and 300 give 200, and
      // each counts equally for the position. The entry needs at least one handle, or n would be
      // 0.
      double rt = 0.0, mz = 0.0, intensity = 0.0;
      for (const FeatureHandle& handle : entry)
      {
        rt += handle.getRT();
        mz += handle.getMZ();
        intensity += handle.getIntensity();
      }
      const double n = static_cast<double>(entry.size());
      entry.setRT(rt / n);
      entry.setMZ(mz / n);
      entry.setIntensity(static_cast<float>(intensity / n));
    }
  }

  ConsensusMap IMSReferenceDatabase::build(const std::vector<FeatureMap>& runs, const Description& description)
  {
    const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
    const String label_key = MetaValueKeys::label;
    const std::vector<String> keys = copiedKeys();

    ConsensusMap database;
    std::map<String, std::size_t> entry_of_label;
    for (std::size_t run = 0; run < runs.size(); ++run)
    {
      // Every run gets its description under its index, even if none of its features has a label,
      // so the run number in a handle always finds its file.
      ConsensusMap::FileDescription& file = database.getFileDescriptions()[run];
      file.filename = runs[run].getLoadedFilePath();
      file.size = runs[run].size();
      file.unique_id = runs[run].getUniqueId();
      for (std::size_t k = 0; k < runs[run].size(); ++k)
      {
        const Feature& feature = runs[run][k];
        if (!feature.metaValueExists(label_key)) continue;
        const String label = feature.getMetaValue(label_key).toString();
        if (label.empty()) continue;
        // database.size() is the index the new entry will have, so it must be read before the
        // entry is appended. Indices are stored because references may not survive when the
        // database grows.
        auto [found, is_new] = entry_of_label.emplace(label, database.size());
        if (is_new)
        {
          database.emplace_back();
          database.back().setMetaValue(label_key, label);
        }
        // Taken only after a possible emplace_back, for the same reason.
        ConsensusFeature& entry = database[found->second];
        // A handle is its run and unique id: a second feature with the same id would vanish in it.
        if (!feature.hasValidUniqueId() || !entry.insert(run, feature))
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        "feature #" + String(static_cast<unsigned long long>(k)) + " of run " +
                                            String(static_cast<unsigned long long>(run)) + " ('" + file.filename +
                                            "') has no unique id of its own in its run, so it cannot become a handle "
                                            "of the entry '" + label + "'",
                                        String(static_cast<unsigned long long>(feature.getUniqueId())));
        }
        // The first feature that has a key decides its value, and later ones only fill gaps: if
        // run 0 lacks the dead time and run 1 has it, the entry takes that of run 1. Differing
        // later values are ignored.
        for (const String& key : keys)
          if (!entry.metaValueExists(key) && feature.metaValueExists(key)) entry.setMetaValue(key, feature.getMetaValue(key));
      }
    }
    // The means wait until all runs are read, since any run can still add handles. Each entry was
    // made for a feature that was then inserted, so none is empty here.
    for (ConsensusFeature& entry : database)
    {
      placeAtHandleMean(entry);
      entry.setQuality(1.0f);
      entry.setUniqueId();
    }

    // The description is assigned by position, so databaseEntries must keep the order name,
    // version, author, date.
    const auto& values = dictionary.databaseEntries();
    database.setMetaValue(values[0].key, description.name);
    database.setMetaValue(values[1].key, description.version);
    database.setMetaValue(values[2].key, description.author);
    database.setMetaValue(values[3].key, description.date);
    database.setUniqueId();
    database.updateRanges();
    return database;
  }
}
