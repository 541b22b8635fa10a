/*
 * Shared options and plumbing for tools that train a Quenar model. The register methods declare
 * the files, the charge range, the score filter and the model subsection. After the command line
 * is parsed, trainingOptions_ gathers the values into one QuenarTrainingOptions object, together
 * with callbacks for log and debug output. Once a model has been trained, writeTrainedModel_
 * stores it if an output file was named.
 */
#include <Tarvex/APPLICATIONS/VELTQuenarTrainingTool.h>

#include <Tarvex/CONCEPT/ToolHelpers.h>

namespace Tarvex
{
  VELTQuenarTrainingTool::VELTQuenarTrainingTool(const String& name, const String& description)
      : VELTBase(name, description, true, false, true, "")
  {
  }

  Param VELTQuenarTrainingTool::getSubsectionDefaults_(const String& section) const
  {
    // The defaults come from a freshly constructed model, so the tool keeps no second list of
    // them. Other section names yield an empty Param.
    if (section == "Quenar_parameters") return QuenarModel().getParameters();
    return Param();
  }

  void VELTQuenarTrainingTool::registerTrainingFiles_(const String& in_description)
  {
    registerInputFileList_("in", "<file>", StringList(), in_description, false, false);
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
  }

  void VELTQuenarTrainingTool::registerTrainingSelection_()
  {
    registerIntOption_("min_charge", "<charge>", 1,
                       "The minimal charge state used for training (other peptides are ignored) and for 'generation' "
                       "mode if peptides have charge 0.",
                       false, false);
    // Both charge limits accept 1 as their lowest value, which keeps zero and negative charges out
    // of the range.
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
    // The same section name is compared in getSubsectionDefaults_ and used as the prefix in
    // trainingOptions_, so the three strings must change together.
    registerSubsection_("Quenar_parameters", "Quenar model parameters");
  }

  QuenarTrainingOptions VELTQuenarTrainingTool::trainingOptions_()
  {
    QuenarTrainingOptions options;
    options.in = getStringList_("in");
    options.id_in = getStringList_("id_in");
    options.model_file = getStringOption_("model_file");
    options.score_filtering = getFlag_("score_filtering");
    options.score_threshold = getDoubleOption_("score_threshold");
    options.min_charge = getIntOption_("min_charge");
    options.max_charge = getIntOption_("max_charge");
    // Collects what the user set in the section registered by registerTrainingSelection_.
    options.model_parameters = getParam_().copy("Quenar_parameters:", true);
    options.log_type = log_type_;
    // Both callbacks capture this, so the returned options must not be used after the tool object
    // is gone. The cast to unsigned means that callers should pass levels of zero or more, as a
    // negative one would turn into a very large number.
    options.debug = [this](const String& text, int level) { writeDebug_(text, static_cast<unsigned>(level)); };
    options.log = [this](const String& text) { writeLog_(text); };
    return options;
  }

  void VELTQuenarTrainingTool::writeTrainedModel_(const QuenarModel& model)
  {
    const String trained_model_file = getStringOption_("trained_model_file");
    // An empty name means that no output was requested, and the model is then not written.
    if (!trained_model_file.empty()) model.writeToFile(trained_model_file);
  }
}
