// FragPredictorLearn: trains the Quenar fragmentation model on identified spectra and writes the
// trained model.
#include <Tarvex/APPLICATIONS/VELTQuenarTrainingTool.h>

using namespace Tarvex;

namespace
{
  // Feeds identified spectra to a model one record at a time and saves the result. The base class
  // collects the options, and buildTrainingPeptides turns them into a set holding the model, its
  // parameters and the training records. main_ then applies the parameters, trains, evaluates and
  // writes, in that order.
  class VELTFragPredictorLearn : public VELTQuenarTrainingTool
  {
  public:
    VELTFragPredictorLearn()
        : VELTQuenarTrainingTool("FragPredictorLearn", "Train the Quenar model with a given set of spectra and identifications")
    {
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
      // Unequal file counts end the run before training, so no model is written.
      if (buildTrainingPeptides(options, set) == QuenarTrainingStatus::UNEQUAL_FILE_COUNTS) return EXIT_UNUSABLE_INPUT;

      set.model.setParameters(set.parameters);
      for (const auto& record : set.records)
        set.model.train(record.spectrum, record.sequence, static_cast<unsigned int>(record.charge));
      // Evaluation runs once, after the last record and before the model is written.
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
