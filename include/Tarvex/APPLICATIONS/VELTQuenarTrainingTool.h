#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>

namespace Tarvex
{
  /// Base of the fragmentation-model programs: the options that pick the training spectra and
  /// identifications ("in", "id_in", "model_file", "trained_model_file", the charge range, the
  /// score filter and the "Quenar_parameters" subsection) and how they are read.
  class VELTQuenarTrainingTool : public VELTBase
  {
  public:
    VELTQuenarTrainingTool(const String& name, const String& description);

  protected:
    /// "in" (described by `in_description`), "id_in", "model_file" and "trained_model_file".
    void registerTrainingFiles_(const String& in_description);
    /// "min_charge", "max_charge", "score_filtering", "score_threshold", an empty line and the
    /// "Quenar_parameters" subsection.
    void registerTrainingSelection_();

    /// The registered options as the training-set assembly takes them, logging through this tool.
    QuenarTrainingOptions trainingOptions_();

    /// Writes `model` to "trained_model_file" when that is given.
    void writeTrainedModel_(const QuenarModel& model);

    /// The defaults of "Quenar_parameters"; a derived tool with more subsections falls back to this.
    Param getSubsectionDefaults_(const String& section) const override;
  };
}
