/*
 * Defines the model's parameters with their defaults, limits and descriptions, and turns a
 * parameter set into a struct of plain values. defaults() and fromParam() are joined only by the
 * parameter names, so a new or renamed parameter has to change in both. Two small rules derived
 * from the values follow: the highest fragment charge for a precursor and the split between the
 * two cleavage pathways.
 */
#include <Tarvex/ANALYSIS/ID/QuenarModelParameters.h>

#include <algorithm>

namespace Tarvex
{
  // Each limit is set after the setValue() call that creates its entry. The model file reader also
  // takes its list of known names from here, so removing a name makes files that contain it
  // unreadable.
  Param QuenarModelParameters::defaults()
  {
    Param defaults;
    defaults.setValue("fixed_modifications", StringList(),
                      "Modifications every fitting residue carries, e.g. 'Carbamidomethyl (C)' or '57.021464@C'.");
    defaults.setValue("variable_modifications", StringList(), "Modifications a residue may carry, e.g. 'Oxidation (M)'.");
    defaults.setValue("visible_model_depth", 30, "The longest peptide (residues) the model learns from.");
    defaults.setMinInt("visible_model_depth", 2);
    defaults.setValue("model_depth", 4,
                      "Residues on either side of a cleaved bond whose identity scales the cleavage (the context of the tables).");
    defaults.setMinInt("model_depth", 1);
    defaults.setMaxInt("model_depth", MAX_MODEL_DEPTH);
    defaults.setValue("upper_mz", 2000.0, "Largest m/z of a predicted or learned fragment.");
    defaults.setMinFloat("upper_mz", 0.0);
    defaults.setValue("lower_mz", 200.0, "Smallest m/z of a predicted or learned fragment.");
    defaults.setMinFloat("lower_mz", 0.0);
    defaults.setValue("charge_directed_threshold", 0.3,
                      "Least share of the charge-directed pathway, however few mobile protons the peptide has.");
    defaults.setMinFloat("charge_directed_threshold", 0.0);
    defaults.setMaxFloat("charge_directed_threshold", 1.0);
    defaults.setValue("charge_remote_threshold", 0.2,
                      "Least share of the charge-remote pathway, however mobile the peptide's protons are.");
    defaults.setMinFloat("charge_remote_threshold", 0.0);
    defaults.setMaxFloat("charge_remote_threshold", 1.0);
    defaults.setValue("charge_loss_factor", 0.5,
                      "Prior intensity of a fragment relative to the same fragment with one charge less.");
    defaults.setMinFloat("charge_loss_factor", 0.0);
    defaults.setValue("min_enhancement_factor", 0.1,
                      "Least factor by which the residues around a bond scale its cleavage (stronger suppression is cut off).");
    defaults.setMinFloat("min_enhancement_factor", 0.0);
    defaults.setValue("side_chain_activation", 0.2,
                      "Share of charge-remote cleavages C-terminal to D or E that the acidic side chain activates "
                      "(prior factor 1 / (1 - value)).");
    defaults.setMinFloat("side_chain_activation", 0.0);
    // Staying below 1 keeps the factor 1 / (1 - value) finite: the default 0.2 gives 1.25 and the
    // limit 0.95 gives 20.
    defaults.setMaxFloat("side_chain_activation", 0.95);
    const std::array<std::pair<const char*, double>, 5> floors = {
        {{"min_a_ion_intensity", 0.05}, {"min_b_ion_intensity", 0.15}, {"min_y_ion_intensity", 0.2},
         {"min_b_loss_intensity", 0.02}, {"min_y_loss_intensity", 0.05}}};
    // Runs parallel to floors by index, so both arrays need the same order and length.
    const std::array<const char*, 5> floor_texts = {"a ion", "b ion", "y ion", "water or ammonia loss of a b ion",
                                                    "water or ammonia loss of a y ion"};
    for (size_t i = 0; i < floors.size(); ++i)
    {
      defaults.setValue(floors[i].first, floors[i].second,
                        String("Least intensity, relative to the strongest predicted peak, of every predicted ") +
                            floor_texts[i] + ".");
      defaults.setMinFloat(floors[i].first, 0.0);
      defaults.setMaxFloat(floors[i].first, 1.0);
    }
    defaults.setValue("max_fragment_charge", 2, "Highest fragment charge predicted (at most the precursor charge less one).");
    defaults.setMinInt("max_fragment_charge", 1);
    defaults.setMaxInt("max_fragment_charge", MAX_FRAGMENT_CHARGE);
    defaults.setValue("max_isotope", 1, "Peaks predicted per fragment: the monoisotopic one and the isotopes after it.");
    defaults.setMinInt("max_isotope", 1);
    defaults.setMaxInt("max_isotope", 6);
    defaults.setValue("max_fragment_charge_training", 2,
                      "Highest fragment charge learned; higher charges are predicted from the prior.");
    defaults.setMinInt("max_fragment_charge_training", 1);
    defaults.setMaxInt("max_fragment_charge_training", MAX_FRAGMENT_CHARGE);
    defaults.setValue("fragment_mass_tolerance", 0.5, "Largest m/z distance (Th) of an observed peak from a fragment it explains.");
    // Keeps the tolerance above zero.
    defaults.setMinFloat("fragment_mass_tolerance", 1e-6);
    return defaults;
  }

  // Reads each value by name, so the set passed in should hold all names from defaults(). The
  // floors are stored by ion kind; none is read for the precursor losses.
  QuenarModelParameters QuenarModelParameters::fromParam(const Param& parameters)
  {
    using Ion = QuenarFragmentIon;
    QuenarModelParameters values;
    values.model_depth = parameters.getValue("model_depth");
    values.visible_model_depth = static_cast<size_t>(parameters.getValue("visible_model_depth").toInt());
    values.lower_mz = parameters.getValue("lower_mz");
    values.upper_mz = parameters.getValue("upper_mz");
    values.charge_directed_threshold = parameters.getValue("charge_directed_threshold");
    values.charge_remote_threshold = parameters.getValue("charge_remote_threshold");
    values.charge_loss_factor = parameters.getValue("charge_loss_factor");
    values.min_enhancement_factor = parameters.getValue("min_enhancement_factor");
    values.side_chain_activation = parameters.getValue("side_chain_activation");
    values.min_intensity[Ion::B_ION] = parameters.getValue("min_b_ion_intensity");
    values.min_intensity[Ion::Y_ION] = parameters.getValue("min_y_ion_intensity");
    values.min_intensity[Ion::A_ION] = parameters.getValue("min_a_ion_intensity");
    // One parameter sets the floor for both the water and the ammonia loss.
    values.min_intensity[Ion::B_ION_H2O] = values.min_intensity[Ion::B_ION_NH3] = parameters.getValue("min_b_loss_intensity");
    values.min_intensity[Ion::Y_ION_H2O] = values.min_intensity[Ion::Y_ION_NH3] = parameters.getValue("min_y_loss_intensity");
    values.max_fragment_charge = parameters.getValue("max_fragment_charge");
    values.max_isotope = parameters.getValue("max_isotope");
    values.max_fragment_charge_training = parameters.getValue("max_fragment_charge_training");
    values.tolerance = parameters.getValue("fragment_mass_tolerance");
    return values;
  }

  // Returns the precursor charge less one, capped by max_fragment_charge and never below 1. With
  // the default cap of 2, precursor charge 2 gives 1, and 3 or more gives 2; charges 0 and 1 also
  // give 1.
  int QuenarModelParameters::highestFragmentCharge(unsigned int precursor_charge) const
  {
    // The charge is limited to 64 while still unsigned, because a huge value could turn negative
    // in the cast to int. The subtraction comes after the cast, so a charge of 0 gives -1, which
    // max() lifts to 1, instead of wrapping around.
    const int below_precursor = std::max(1, static_cast<int>(std::min(precursor_charge, 64u)) - 1);
    return std::clamp(std::min(max_fragment_charge, below_precursor), 1, MAX_FRAGMENT_CHARGE);
  }

  // Splits cleavage between the charge-directed pathway, first, and the charge-remote one, second.
  // The thresholds apply before the division by the total, so the two shares add up to 1. With the
  // default thresholds, mobility 1 gives 1.0 and 0.2, a total of 1.2 and shares of about 0.83 and
  // 0.17.
  std::array<double, QuenarFragmentIon::NUMBER_OF_PATHWAYS> QuenarModelParameters::pathwayShares(double mobility) const
  {
    const double directed = std::max(mobility, charge_directed_threshold);
    const double remote = std::max(1.0 - mobility, charge_remote_threshold);
    const double total = directed + remote;
    if (total <= 0.0) return {0.5, 0.5};
    return {directed / total, remote / total};
  }
}
