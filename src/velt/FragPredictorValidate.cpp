// FragPredictorValidate: searches parameter values of the Quenar fragmentation model, one
// parameter at a time over a grid, each judged by cross validation, and writes the model with the
// best values found.
#include "FragPredictorValidateAlgorithm.h"

#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>

using namespace Tarvex;

namespace
{
  class VELTFragPredictorValidate : public VELTBase
  {
  public:
    VELTFragPredictorValidate()
        : VELTBase("FragPredictorValidate", "Perform a cross validation of the Quenar model parameters", true, false,
                   true, "")
    {
    }

  private:
    Param getSubsectionDefaults_(const String& section) const override
    {
      if (section == "Quenar_parameters") return QuenarModel().getParameters();
      if (section == "cross_validation_parameters") return QuenarCrossValidation().getParameters();
      if (section == "grid_search_parameters") return FragPredictorValidateAlgorithm::gridSearchDefaults();
      return Param();
    }

  protected:
    void declareOptions_() override
    {
      registerInputFileList_("in", "<file>", StringList(), "Input files for the spectra in mzML or MSP format.", false, false);
      setValidFormats_("in", makeStringList("mzML,msp"), true);
      registerInputFileList_("id_in", "<file>", StringList(),
                             "Input files for the annotations in idXML format (if not given in MSP format).", false, false);
      setValidFormats_("id_in", makeStringList("idXML"), true);
      registerInputFile_("model_file", "<file>", "",
                         "Input model file, used for generation mode or as basis for training. If not given, a default "
                         "parameters are used for training.",
                         false, false);
      registerOutputFile_("trained_model_file", "<file>", "", "The output file of the trained model, used in training mode.",
                          false, false);
      registerIntOption_("min_charge", "<charge>", 1,
                         "The minimal charge state used for training (other peptides are ignored) and for 'generation' "
                         "mode if peptides have charge 0.",
                         false, false);
      setMinInt_("min_charge", 1);
      registerIntOption_("max_charge", "<charge>", 3,
                         "The maximal charge state used for training (other peptides are ignored) and for 'generation' "
                         "mode if peptides have charge 0.",
                         false, false);
      setMinInt_("max_charge", 1);
      registerFlag_("score_filtering",
                    "If this flag is enabled the used spectra for training or cross validation are filtered using the "
                    "'score_treshold' parameter.",
                    false);
      registerDoubleOption_("score_threshold", "<score>", 0.0,
                            "The score threshold that must be passed in order to be used for training if "
                            "'score_filtering' is enabled.",
                            false, false);
      addEmptyLine_();
      registerSubsection_("Quenar_parameters", "Quenar model parameters");
      registerSubsection_("cross_validation_parameters", "Parameters for the Quenar cross validation.");
      registerSubsection_("grid_search_parameters", "Parameters for the Quenar grid search.");
    }

    ExitCodes main_(int, const char**) override
    {
      QuenarTrainingOptions options;
      options.in = getStringList_("in");
      options.id_in = getStringList_("id_in");
      const String trained_model_file = getStringOption_("trained_model_file");
      options.model_file = getStringOption_("model_file");
      options.score_filtering = getFlag_("score_filtering");
      options.score_threshold = getDoubleOption_("score_threshold");
      options.min_charge = getIntOption_("min_charge");
      options.max_charge = getIntOption_("max_charge");
      options.model_parameters = getParam_().copy("Quenar_parameters:", true);
      options.log_type = log_type_;
      options.debug = [this](const String& text, int level) { writeDebug_(text, static_cast<unsigned>(level)); };
      options.log = [this](const String& text) { writeLog_(text); };

      if (options.in.empty()) return fail_(EXIT_UNUSABLE_INPUT, "Spectra and identification are needed.", FailureChannel::NOTE);

      // An unusable grid is refused before anything is loaded or trained.
      const Param grid = getParam_().copy("grid_search_parameters:", true);
      try
      {
        FragPredictorValidateAlgorithm::enabledGrid(grid);
      }
      catch (const Exception::InvalidParameter& e)
      {
        return fail_(EXIT_BAD_PARAMETERS, String("Error: unusable ") + e.what() + ".");
      }

      QuenarTrainingSet set;
      if (buildTrainingPeptides(options, set) == QuenarTrainingStatus::UNEQUAL_FILE_COUNTS) return EXIT_UNUSABLE_INPUT;

      QuenarCrossValidation validation;
      validation.setParameters(getParam_().copy("cross_validation_parameters:", true));
      Param optimal = set.model.getParameters();
      FragPredictorValidateAlgorithm::runGridSearch(grid, validation, set.model, set.records, optimal,
                                                    [this](const String& text, unsigned level) { writeDebug_(text, level); });
      set.model.setParameters(optimal);
      if (!trained_model_file.empty()) set.model.writeToFile(trained_model_file);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorValidate tool;
  return tool.main(argc, argv);
}
