/*
 * Describes a selected ion and how it was isolated and activated. Its values are stored side by
 * side without being derived from one another: setting the charge does not touch the possible
 * charge states, and setting m/z leaves the window offsets alone. Numbers start at zero and both
 * collections start empty.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <set>

namespace Tarvex
{
  /// The precursor ion of a spectrum or chromatogram: selected m/z, isolation window, activation.
  class Precursor : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum ActivationMethod
    {
      // Code 0 is a real method, so a zero must not be read as "not set"; an empty set expresses
      // that.
      CID = 0,
      PSD = 1,
      PD = 2,
      SID = 3,
      BIRD = 4,
      ECD = 5,
      IMD = 6,
      SORI = 7,
      HCID = 8,
      LCID = 9,
      PHD = 10,
      ETD = 11,
      // The next method takes code 13, the present value of SIZE_OF_ACTIVATIONMETHOD.
      PQD = 12,
      SIZE_OF_ACTIVATIONMETHOD
    };

    double getMZ() const { return mz_; }
    void setMZ(double mz) { mz_ = mz; }
    float getIntensity() const { return intensity_; }
    void setIntensity(float intensity) { intensity_ = intensity; }
    int getCharge() const { return charge_; }
    void setCharge(int charge) { charge_ = charge; }
    const std::vector<int>& getPossibleChargeStates() const { return possible_charge_states_; }
    // Unlike the activation methods, this list keeps duplicates and insertion order, so {2, 3} and
    // {3, 2} are unequal.
    std::vector<int>& getPossibleChargeStates() { return possible_charge_states_; }
    void setPossibleChargeStates(const std::vector<int>& states) { possible_charge_states_ = states; }

    double getIsolationWindowLowerOffset() const { return window_low_; }
    void setIsolationWindowLowerOffset(double offset) { window_low_ = offset; }
    double getIsolationWindowUpperOffset() const { return window_up_; }
    void setIsolationWindowUpperOffset(double offset) { window_up_ = offset; }

    double getActivationEnergy() const { return activation_energy_; }
    void setActivationEnergy(double energy) { activation_energy_ = energy; }

    const std::set<ActivationMethod>& getActivationMethods() const { return activation_methods_; }
    // Several methods can be combined; inserting one that is present changes nothing.
    std::set<ActivationMethod>& getActivationMethods() { return activation_methods_; }
    void setActivationMethods(const std::set<ActivationMethod>& methods) { activation_methods_ = methods; }

    bool operator==(const Precursor& other) const = default;

  private:
    double mz_ = 0.0;
    float intensity_ = 0.0f;
    int charge_ = 0;
    std::vector<int> possible_charge_states_;
    double window_low_ = 0.0;
    double window_up_ = 0.0;
    double activation_energy_ = 0.0;
    std::set<ActivationMethod> activation_methods_;
  };
}
