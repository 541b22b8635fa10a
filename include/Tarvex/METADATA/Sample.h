/*
 * Plain value record for a sample: descriptive texts, a physical state and three quantities, with
 * meta values inherited from the base class. Setters store what they are given without checking it
 * or converting units, and mass, volume and concentration are independent, so changing one never
 * recomputes another.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// The measured sample.
  class Sample : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum SampleState
    {
      SAMPLENULL = 0,
      SOLID = 1,
      LIQUID = 2,
      GAS = 3,
      SOLUTION = 4,
      EMULSION = 5,
      SUSPENSION = 6,
      // Equals 7, the number of states above, because the codes run from 0 without gaps; a new
      // state goes directly before it.
      SIZE_OF_SAMPLESTATE
    };

    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }
    const String& getNumber() const { return number_; }
    void setNumber(const String& number) { number_ = number; }
    const String& getComment() const { return comment_; }
    void setComment(const String& comment) { comment_ = comment; }

    SampleState getState() const { return state_; }
    void setState(SampleState state) { state_ = state; }
    /// Mass in grams.
    double getMass() const { return mass_; }
    void setMass(double mass) { mass_ = mass; }
    /// Volume in milliliters.
    double getVolume() const { return volume_; }
    void setVolume(double volume) { volume_ = volume; }
    /// Concentration in grams per liter.
    double getConcentration() const { return concentration_; }
    void setConcentration(double concentration) { concentration_ = concentration; }

    // Compares the quantities exactly, without tolerance, so a NaN in one makes a sample unequal
    // even to itself.
    bool operator==(const Sample& other) const = default;

  private:
    String name_;
    String number_;
    String comment_;
    SampleState state_ = SAMPLENULL;
    double mass_ = 0.0;
    double volume_ = 0.0;
    double concentration_ = 0.0;
  };
}
