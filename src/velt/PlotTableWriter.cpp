// PlotTableWriter: writes the level-1 spectra of an mzML map as a tab-separated RT/DT/intensity
// table for plotting programs.
#include "PlotTableWriterAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <optional>

using namespace Tarvex;

namespace
{
  class VELTPlotTableWriter : public VELTBase
  {
  public:
    VELTPlotTableWriter()
        : VELTBase("PlotTableWriter",
                   "Converts mzML to a format readable by gnuplot for advanced 2D or 3D plots generation.", true, false,
                   true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "Input file to convert.", true, false);
      setValidFormats_("in", makeStringList("mzML"));
      registerOutputFile_("out", "<file>", "", "Output file", true, false);
      setValidFormats_("out", makeStringList("tsv"));
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");

      PeakMap map;
      MzMLFile file;
      PeakFileOptions options;
      // The level filter has to be in the options before load runs. It also gives the emptiness
      // check below its meaning: a file that holds only higher-level spectra counts as empty here.
      options.setMSLevels({1});
      file.setOptions(options);
      file.setLogType(log_type_);
      file.load(in, map);
      if (map.empty())
      {
        return fail_(Exception::FileEmpty("src/velt/PlotTableWriter", __LINE__, "VELTPlotTableWriter::main_",
                                          "Error: No MS1 spectra in input file."));
      }

      // The optional lets the file be opened inside the try block and still live after it. It is
      // filled only once the map is known to hold spectra, so an input without any never reaches
      // the output path.
      std::optional<AtomicOutputFile> table;
      try
      {
        table.emplace(out);
      }
      catch (const Exception::UnableToCreateFile& e)
      {
        // The error is rebuilt so that it names this tool's source and the requested path, while
        // the text of the caught exception is kept as its message.
        Exception::UnableToCreateFile refused("src/velt/PlotTableWriter", __LINE__, "<unknown>", out);
        refused.setMessage(e.what());
        return fail_(refused);
      }
      ProgressLogger progress;
      progress.setLogType(ProgressLogger::CMD);
      progress.startProgress(0, static_cast<long long>(map.size()), "storing tsv file");
      // The callback gets zero-based indices, so for 10 spectra the reported values run from 0 to
      // 9 within the range of 10 announced above.
      PlotTableWriterAlgorithm::write(table->stream(), map,
                       [&progress](std::size_t j) { progress.setProgress(static_cast<long long>(j)); });
      // This is reached only when write returned normally; an exception while writing rows leaves
      // main_ without a commit.
      table->commit();
      progress.endProgress();
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTPlotTableWriter tool;
  return tool.main(argc, argv);
}
