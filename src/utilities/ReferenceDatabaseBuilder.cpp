// ReferenceDatabaseBuilder: makes a reference database (consensusXML) from feature maps of
// measurements of known compounds whose features carry their compound's label.
#include <Tarvex/ANALYSIS/IMS/IMSReferenceDatabase.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>

using namespace Tarvex;

namespace
{
  class ReferenceDatabaseBuilder : public VELTBase
  {
  public:
    ReferenceDatabaseBuilder()
        : VELTBase("ReferenceDatabaseBuilder",
                   "Builds a reference database from feature maps whose features carry the label of their compound.",
                   false, false, true, "")
    {
    }

  protected:
    // Each option read in main_ must be registered here under the same name.
    void declareOptions_() override
    {
      registerInputFileList_("in", "<files>", {},
                             "Feature maps of measurements of known compounds; every feature with a label becomes a "
                             "handle of the database entry of that label.");
      setValidFormats_("in", makeStringList("featureXML"), true);
      registerOutputFile_("out", "<file>", "", "The reference database.");
      setValidFormats_("out", makeStringList("consensusXML"), true);
      registerStringOption_("name", "<text>", "", "Name of the database.", false);
      registerStringOption_("version", "<text>", "", "Version of the database.", false);
      registerStringOption_("author", "<text>", "", "Person who built the database.", false);
      registerStringOption_("date", "<date>", "", "Date the database was built (default: today).", false);
    }

    ExitCodes main_(int, const char**) override
    {
      std::vector<FeatureMap> runs;
      for (const String& file : getStringList_("in"))
      {
        runs.emplace_back();
        FeatureXMLFile().load(file, runs.back());
        // Each feature becomes a handle known by its id: two with one id would be one handle.
        for (const UniqueIdChange& change : runs.back().resolveUniqueIdConflicts())
          Log_warn << "Warning: " << change.describe("Feature", file) << std::endl;
      }
      IMSReferenceDatabase::Description description{getStringOption_("name"), getStringOption_("version"),
                                                    getStringOption_("author"), getStringOption_("date")};
      if (description.date.empty()) description.date = DateTime::now().getDate();

      const ConsensusMap database = IMSReferenceDatabase::build(runs, description);
      if (database.empty()) writeLog_("No feature of the input carries a label: the database has no entries.");
      ConsensusXMLFile().store(getStringOption_("out"), database);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  ReferenceDatabaseBuilder tool;
  return tool.main(argc, argv);
}
