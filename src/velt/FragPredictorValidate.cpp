// FragPredictorValidate: searches parameter values of the Quenar fragmentation model, one
// parameter at a time over a grid, each judged by cross validation, and writes the model with the
// best values found.
#include "FragPredictorValidateAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTQuenarTrainingTool.h>

using namespace Tarvex;

namespace
{
  // Adds two parameter sections to the base class's training options. main_ checks the grid,
  // builds the training set, checks the folds, runs the search and writes the model with the
  // resulting parameters.
  class VELTFragPredictorValidate : public VELTQuenarTrainingTool
  {
  public:
    VELTFragPredictorValidate()
        : VELTQuenarTrainingTool("FragPredictorValidate", "Perform a cross validation of the Quenar model parameters")
    {
    }

  private:
    // The section names must match those registered in declareOptions_ and the prefixes main_
    // copies from. Other sections are left to the base class.
    Param getSubsectionDefaults_(const String& section) const override
    {
      if (section == "cross_validation_parameters") return QuenarCrossValidation().getParameters();
      if (section == "grid_search_parameters") return FragPredictorValidateAlgorithm::gridSearchDefaults();
      return VELTQuenarTrainingTool::getSubsectionDefaults_(section);
    }

  protected:
    void declareOptions_() override
    {
      registerTrainingFiles_("Input files for the spectra in mzML or MSP format.");
      registerTrainingSelection_();
      registerSubsection_("cross_validation_parameters", "Parameters for the Quenar cross validation.");
      registerSubsection_("grid_search_parameters", "Parameters for the Quenar grid search.");
    }

    ExitCodes main_(int, const char**) override
    {
      const QuenarTrainingOptions options = trainingOptions_();

      if (options.in.empty()) return fail_(EXIT_UNUSABLE_INPUT, "Spectra and identification are needed.", FailureChannel::NOTE);

      // An unusable grid is refused before anything is loaded or trained.
      const Param grid = getParam_().copy("grid_search_parameters:", true);
      bool searches = false;
      try
      {
        // Serves two purposes: an invalid grid throws here and becomes EXIT_BAD_PARAMETERS, and an
        // empty result means that no parameter is enabled for searching.
        searches = !FragPredictorValidateAlgorithm::enabledGrid(grid).empty();
      }
      catch (const Exception::InvalidParameter& e)
      {
        return fail_(EXIT_BAD_PARAMETERS, String("Error: unusable ") + e.what() + ".");
      }

      QuenarTrainingSet set;
      if (buildTrainingPeptides(options, set) == QuenarTrainingStatus::UNEQUAL_FILE_COUNTS) return EXIT_UNUSABLE_INPUT;

      QuenarCrossValidation validation;
      validation.setParameters(getParam_().copy("cross_validation_parameters:", true));
      // This check needs the records, so it cannot join the grid check above. It is left out when
      // nothing is searched, so fold settings cannot then end the run here.
      if (searches)
      {
        const String refusal = FragPredictorValidateAlgorithm::foldsRefusal(validation, set.records);
        // An empty text means the folds are accepted; otherwise the text itself is the error
        // message.
        if (!refusal.empty()) return fail_(EXIT_BAD_PARAMETERS, refusal);
      }
      // Starts from the model's present parameters, so values the search does not touch survive
      // when the whole set is put back below.
      Param optimal = set.model.getParameters();
      FragPredictorValidateAlgorithm::runGridSearch(grid, validation, set.model, set.records, optimal,
                                                    [this](const String& text, unsigned level) { writeDebug_(text, level); });
      // The result must be in the model before it is written, or the file would lack the values
      // found. With no parameter enabled, this path still runs and the model is still written.
      set.model.setParameters(optimal);
      writeTrainedModel_(set.model);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorValidate tool;
  return tool.main(argc, argv);
}
