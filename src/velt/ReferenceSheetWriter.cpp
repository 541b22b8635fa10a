// ReferenceSheetWriter: exports a reference database as a comma-separated sheet.
#include "ReferenceSheetWriterAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>

using namespace Tarvex;

namespace
{
  class ReferenceSheetWriter : public VELTBase
  {
  public:
    // Only the two required files are registered as options, since the sheet's layout is fixed by
    // the writer.
    ReferenceSheetWriter() : VELTBase("ReferenceSheetWriter", "Export DB into csv file.", false, true, true, "") {}

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "Input file.", true, false, {});
      setValidFormats_("in", makeStringList("consensusXML"), true);
      registerOutputFile_("out", "<output-file>", "", "Output csv file.", true, false);
      setValidFormats_("out", makeStringList("csv"), true);
    }

    // Rows collect in `sheet` and reach the disk only at store(), so an exception during loading
    // or row building ends the run before the output file is written.
    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      ConsensusMap database;
      ConsensusXMLFile().load(in, database);
      CsvFile sheet(',', true);
      // Missing values do not stop the export: they go to the log as warnings, and the tool still
      // returns EXIT_OK.
      ReferenceSheetWriterAlgorithm::writeReferenceSheet(database, sheet, Log_warn);
      sheet.store(out);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  ReferenceSheetWriter tool;
  return tool.main(argc, argv);
}
