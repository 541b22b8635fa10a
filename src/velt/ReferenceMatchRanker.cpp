// ReferenceMatchRanker: labels the features of a map from a reference database where a stable
// pair finder and a Gaussian 2-D density score agree on the best entry.
#include "ReferenceMatchRankerAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <iostream>

using namespace Tarvex;

namespace
{
  // Holds no matching logic itself: it declares the options, loads both maps, runs the steps of
  // ReferenceMatchRankerAlgorithm in the order they depend on each other, and stores the annotated
  // query map.
  class VELTReferenceMatchRanker : public VELTBase
  {
  public:
    VELTReferenceMatchRanker()
        : VELTBase("ReferenceMatchRanker", "Assigns ID's and scores to unannotated maps using an ID-database.", true,
                   false, true, "")
    {
    }

  private:
    Param getSubsectionDefaults_(const String&) const override
    {
      // The section name is ignored because "algorithm" is the only subsection registered below.
      return ReferenceMatchRankerAlgorithm::algorithmDefaults();
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "Input map without annotations", true, false, {});
      setValidFormats_("in", makeStringList("featureXML"), true);
      registerInputFile_("in_db", "<file>", "", "Input database, used to identify the features in 'in'.", true, false,
                         {});
      setValidFormats_("in_db", makeStringList("consensusXML"), true);
      // This weight is a tool option rather than part of the algorithm section because both
      // methods must use the same value; main_ passes it to both parameter builders.
      registerDoubleOption_("rt_mobility_weighting", "", 0.5,
                            "Weighting factor between RT vs. mobility. Used for StablePairFinder and Density2D with "
                            "weighted scoring. Set to '0' for RT time only, to '1' for mobility only. '0.5' weights "
                            "both dimensions equally.",
                            false, false);
      setMinFloat_("rt_mobility_weighting", 0.0);
      // The range 0 to 1 keeps both weights, 1 - w for RT and w for mobility, from going negative.
      setMaxFloat_("rt_mobility_weighting", 1.0);
      registerOutputFile_("out", "<file>", "", "Output map with best DB hits annotated (possibly conflicting)", true,
                          false);
      setValidFormats_("out", makeStringList("featureXML"), true);
      // The name must stay "algorithm", since the parameter builders read their values below
      // "algorithm:StablePairFinder:" and "algorithm:Density2D:".
      registerSubsection_("algorithm", "Algorithm section");
    }

    ExitCodes main_(int, const char**) override
    {
      namespace Ranking = ReferenceMatchRankerAlgorithm;
      const String in = getStringOption_("in");
      const String in_db = getStringOption_("in_db");
      const String out = getStringOption_("out");
      const double w = getDoubleOption_("rt_mobility_weighting");
      const String label_key = MetaValueKeys::label;

      ConsensusMap database;
      ConsensusXMLFile().load(in_db, database);
      // Checking the database before the query is loaded makes an unlabelled entry end the run
      // early.
      Ranking::prepareDatabase(database, label_key);

      FeatureMap query;
      FeatureXMLFile().load(in, query);
      // The index stores positions in the query map, so the map must not be sorted, filtered or
      // extended from here until annotate has run.
      const Ranking::UniqueIdIndex unique_ids = Ranking::prepareQueryMap(query, label_key, Log_warn);

      const Param pair_parameters = Ranking::pairFinderParameters(getParam_(), w);
      const Param density_parameters = Ranking::densityParameters(getParam_(), w);
      const auto stable_pair_hits =
          Ranking::findStablePairHits(database, query, label_key, pair_parameters, unique_ids);
      // The trace goes to standard output and grows with database size times query size.
      const auto density_hits = Ranking::findDensityHits(database, query, label_key, density_parameters, std::cout);
      Ranking::annotate(query, label_key, stable_pair_hits, density_hits);

      // Storing comes last, so an exception in any earlier step leaves the output file unwritten.
      FeatureXMLFile().store(out, query);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTReferenceMatchRanker tool;
  return tool.main(argc, argv);
}
