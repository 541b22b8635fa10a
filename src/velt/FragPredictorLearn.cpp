// FragPredictorLearn: trains the Quenar fragmentation model on identified spectra and writes the
// trained model.
#include <Tarvex/APPLICATIONS/VELTQuenarTrainingTool.h>
#include <Tarvex/CONCEPT/LogStream.h>

using namespace Tarvex;

namespace
{
  // Command line front end of the training: the base class supplies the options, the training
  // files and the writing of the model, while main_ runs the training and counts the records that
  // took part.
  class VELTFragPredictorLearn : public VELTQuenarTrainingTool
  {
  public:
    VELTFragPredictorLearn()
        : VELTQuenarTrainingTool("FragPredictorLearn", "Train the Quenar model with a given set of spectra and identifications")
    {
    }

  private:
    /// A model of no new spectrum is written as if training had worked: say so.
    static void warnNothingTrained_(size_t records, bool read_from_file)
    {
      // Separates two causes: no records at all, or records of which none was usable, as in "0 of
      // 3".
      Log_warn << "Warning: no spectrum was trained on ("
               << (records == 0 ? String("the inputs gave no training records")
                                : "0 of " + String(static_cast<unsigned long>(records)) +
                                      " training records have two residues or more and a peak at an ion the model predicts")
               << "); the model " << (read_from_file ? "holds only what it was read with." : "is untrained.") << std::endl;
    }

  protected:
    void declareOptions_() override
    {
      registerTrainingFiles_("Input files for the spectra in MzML or MSP format.");
      registerTrainingSelection_();
    }

    ExitCodes main_(int, const char**) override
    {
      const QuenarTrainingOptions options = trainingOptions_();

      if (options.in.empty())
        return fail_(EXIT_UNUSABLE_INPUT, "For 'training' mode spectra and identifications are needed.", FailureChannel::NOTE);

      QuenarTrainingSet set;
      // Only this status ends the run. Any other goes on, even with no records, which the count
      // below then reports.
      if (buildTrainingPeptides(options, set) == QuenarTrainingStatus::UNEQUAL_FILE_COUNTS) return EXIT_UNUSABLE_INPUT;

      // Set before the first call of train, so that all records are learned under the same
      // parameters.
      set.model.setParameters(set.parameters);
      size_t trained = 0;
      for (const auto& record : set.records)
        trained += set.model.train(record.spectrum, record.sequence, static_cast<unsigned int>(record.charge)) ? 1 : 0;
      if (trained == 0) warnNothingTrained_(set.records.size(), !options.model_file.empty());
      // Runs once, after the last record and before the model is written.
      set.model.evaluate();
      writeTrainedModel_(set.model);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorLearn tool;
  return tool.main(argc, argv);
}
