#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <array>
#include <cstddef>

namespace Tarvex
{
  /// The parameters of the Quenar fragmentation model: their defaults, descriptions and
  /// restrictions (defaults()), and their values as the predictions and the training read them.
  struct QuenarModelParameters
  {
    /// Largest "model_depth" and fragment charge the model's tables hold.
    static constexpr int MAX_MODEL_DEPTH = 12;
    static constexpr int MAX_FRAGMENT_CHARGE = 4;

    /// The model's parameters with their defaults (docs/quenar-model.md).
    static Param defaults();
    /// The values of `parameters`, which hold every entry of defaults().
    static QuenarModelParameters fromParam(const Param& parameters);

    /// Highest fragment charge predicted for a precursor of `precursor_charge`: at most one
    /// less than the precursor's (at least 1) and "max_fragment_charge".
    int highestFragmentCharge(unsigned int precursor_charge) const;
    /// The shares of the two pathways for a proton mobility (they add up to 1).
    std::array<double, QuenarFragmentIon::NUMBER_OF_PATHWAYS> pathwayShares(double mobility) const;
    bool isTrainedCharge(int charge) const { return charge <= max_fragment_charge_training; }

    int model_depth = 4;
    size_t visible_model_depth = 30;
    double lower_mz = 200.0;
    double upper_mz = 2000.0;
    double charge_directed_threshold = 0.3;
    double charge_remote_threshold = 0.2;
    double charge_loss_factor = 0.5;
    double min_enhancement_factor = 0.1;
    double side_chain_activation = 0.2;
    /// Intensity floor per ion kind, relative to the strongest predicted peak.
    std::array<double, QuenarFragmentIon::NUMBER_OF_ION_KINDS> min_intensity{};
    int max_fragment_charge = 2;
    int max_isotope = 1;
    int max_fragment_charge_training = 2;
    double tolerance = 0.5;
  };
}
