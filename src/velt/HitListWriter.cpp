// HitListWriter: writes the best reference hits and scores of an annotated feature or consensus
// map as a separated text table.
#include "HitListWriterAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/FileHandler.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

using namespace Tarvex;

namespace
{
  // Command-line shell around HitListWriterAlgorithm: it checks the options and loads the maps,
  // while writeHitTable builds the rows.
  class VELTHitListWriter : public VELTBase
  {
  public:
    VELTHitListWriter()
        : VELTBase("HitListWriter",
                   "Exports an annotated featureXML/consensusXML as text file, including best hit and scores.", true,
                   false, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "Input map with annotations (can be conflicting)", true, false, {});
      setValidFormats_("in", makeStringList("featureXML,consensusXML"), true);
      registerInputFile_("in_db", "<file>", "", "Input database, used to identify the features in 'in'.", false, false,
                         {});
      setValidFormats_("in_db", makeStringList("consensusXML"), true);
      // One key serves both sides: it is read from the input elements and from the database
      // entries, which are matched by its value.
      registerStringOption_("label_string", "<metavalue>", MetaValueKeys::label,
                            "Name of the meta value in the DB and input-map, which holds the IDs.", false, true);
      registerStringOption_("out_separator", "<sep>", "\t",
                            "Separator character for output CSV file. Use '\\t' for tabulator (default).", false, true);
      registerOutputFile_("out", "<file>", "", "Output identification file with best DB hits", true, false);
      setValidFormats_("out", makeStringList("csv"), true);
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String in_db = getStringOption_("in_db");
      const String label_key = getStringOption_("label_string");
      const String out = getStringOption_("out");
      // The escape is translated before the check, so the two characters of the default notation
      // count as a single tab. A refused separator ends the tool before any file is loaded.
      const String separator_text = HitListWriterAlgorithm::separatorFromOption(getStringOption_("out_separator"));
      const std::optional<char> separator = separatorOption_("out_separator", separator_text);
      if (!separator) return EXIT_BAD_PARAMETERS;

      // Stays empty without 'in_db'; the distance columns then read "NA".
      ConsensusMap database;
      if (!in_db.empty())
      {
        ConsensusXMLFile().load(in_db, database);
        database.updateRanges();
      }

      CsvFile table(*separator, true);
      try
      {
        // Whatever is not recognized as consensusXML is loaded as featureXML.
        if (FileHandler::getType(in) == FileTypes::CONSENSUSXML)
        {
          ConsensusMap map;
          ConsensusXMLFile().load(in, map);
          HitListWriterAlgorithm::writeHitTable(map, database, label_key, table, Log_warn);
        }
        else
        {
          FeatureMap map;
          FeatureXMLFile().load(in, map);
          HitListWriterAlgorithm::writeHitTable(map, database, label_key, table, Log_warn);
        }
      }
      catch (Exception::ConversionError& e)
      {
        e.setMessage(String(e.what()) + " (in '" + in + "')");
        throw;
      }
      // Reached only after every row was built; an exception above skips the store.
      table.store(out);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTHitListWriter tool;
  return tool.main(argc, argv);
}
