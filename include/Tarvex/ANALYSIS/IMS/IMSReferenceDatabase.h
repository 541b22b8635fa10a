#pragma once

#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>

#include <vector>

namespace Tarvex
{
  /// Builds a reference database (the consensus map that reference matching reads) from
  /// measurements of known compounds: feature maps whose features carry a label under the
  /// label key of IMSMetaValueDictionary.
  ///
  /// Every labelled feature (a label that is not empty) becomes a handle of the entry of its
  /// label; entries are in the order their labels first occur (run by run, feature by feature).
  /// An entry lies at the mean RT, drift value and intensity of its handles, has quality 1, a
  /// fresh unique id, its label, and the dictionary's further feature entries and map-level
  /// entries (the measurement conditions, which drift peak finding copies into every feature)
  /// from the first of its features that has each. A handle carries the index of its run
  /// (0, 1, ...), which the database describes with the run's loaded file path, size and unique
  /// id. The database itself carries the four database entries of the dictionary (name,
  /// version, author, date). Features without a label are left out. A labelled feature needs a
  /// unique id that no other feature of its run holds (UniqueIdIndexer::resolveUniqueIdConflicts
  /// gives them), since a handle is known by its run and id: one without throws
  /// Exception::InvalidValue naming the run and the feature.
  class IMSReferenceDatabase
  {
  public:
    struct Description
    {
      String name;
      String version;
      String author;
      String date;
    };

    static ConsensusMap build(const std::vector<FeatureMap>& runs, const Description& description);
  };
}
