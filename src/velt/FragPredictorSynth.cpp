// FragPredictorSynth: writes the spectra a stored Quenar model predicts for identified peptides
// as an MSP spectral library.
#include "FragPredictorSynthAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTQuenarTrainingTool.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MSPFile.h>

using namespace Tarvex;

namespace
{
  // Takes its training options from the base class and adds the library output. main_ checks the
  // two paths it depends on, builds the training set, predicts from that set's model and stores
  // the result.
  class VELTFragPredictorSynth : public VELTQuenarTrainingTool
  {
  public:
    VELTFragPredictorSynth()
        : VELTQuenarTrainingTool("FragPredictorSynth", "Generate spectra given a list of peptides and a Quenar model")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerTrainingFiles_("Input files for the spectra in MzML or MSP format.");
      // Not enforced at registration: main_ refuses an empty value with its own message.
      registerOutputFile_("spectra_library_file", "<MSP-file>", "",
                          "If this tool is used in generation mode, the spectral library is written into this MSP-file.",
                          false, false);
      setValidFormats_("spectra_library_file", makeStringList("msp"), true);
      registerTrainingSelection_();
      // A charge-0 hit is predicted at every charge of the range: no more than an MSP library holds.
      setMaxInt_("min_charge", MSPFile::MAX_CHARGE);
      setMaxInt_("max_charge", MSPFile::MAX_CHARGE);
    }

    ExitCodes main_(int, const char**) override
    {
      const QuenarTrainingOptions options = trainingOptions_();
      const String spectra_library_file = getStringOption_("spectra_library_file");

      // Both paths are checked before the training set is built, so a forgotten option ends the
      // run before that work starts.
      if (spectra_library_file.empty())
        return fail_(EXIT_OPTION_MISSING, "The parameter 'spectra_library_file' must be given.", FailureChannel::NOTE);
      if (options.model_file.empty())
        return fail_(EXIT_OPTION_MISSING, "The parameter 'model_file' must be given.", FailureChannel::NOTE);

      QuenarTrainingSet set;
      // Unequal file counts are the one status that stops the run here; with other statuses it
      // goes on to the prediction.
      if (buildTrainingPeptides(options, set) == QuenarTrainingStatus::UNEQUAL_FILE_COUNTS) return EXIT_UNUSABLE_INPUT;

      // The callback logs hits that get no spectrum. Such hits do not alter the exit code, and
      // even an empty library is passed on to the store call below.
      const RichPeakMap library = FragPredictorSynthAlgorithm::synthesizeLibrary(
          set.model, set.peptide_ids, options.min_charge, options.max_charge, [this](const String& text) { writeLog_(text); });
      writeDebug_("Number of generated spectra: " + String(static_cast<unsigned long>(library.size())), 1);
      MSPFile().store(spectra_library_file, library);
      // Prediction takes the model as const, so what is written here is the model as
      // buildTrainingPeptides left it.
      writeTrainedModel_(set.model);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorSynth tool;
  return tool.main(argc, argv);
}
