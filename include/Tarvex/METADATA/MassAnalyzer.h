/*
 * Describes a mass analyzer by type and reflectron state plus numeric properties. Some properties
 * concern certain types, such as the flight path of a TOF analyzer, yet every object has them all
 * and they stay at zero until set. Changing the type does not reset them.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A mass analyzer of an instrument.
  class MassAnalyzer : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum AnalyzerType
    {
      ANALYZERNULL = 0,
      QUADRUPOLE = 1,
      PAULIONTRAP = 2,
      RADIALEJECTIONLINEARIONTRAP = 3,
      AXIALEJECTIONLINEARIONTRAP = 4,
      TOF = 5,
      SECTOR = 6,
      FOURIERTRANSFORM = 7,
      IONSTORAGE = 8,
      ESA = 9,
      IT = 10,
      SWIFT = 11,
      CYCLOTRON = 12,
      ORBITRAP = 13,
      // A further type takes code 15 and raises SIZE_OF_ANALYZERTYPE to 16.
      LIT = 14,
      SIZE_OF_ANALYZERTYPE
    };

    enum ReflectronState
    {
      // The initial state, distinct from NONE (3). OFF is 2 and so converts to true; compare with
      // ON instead of testing the value as a condition.
      REFLSTATENULL = 0,
      ON = 1,
      OFF = 2,
      NONE = 3,
      SIZE_OF_REFLECTRONSTATE
    };

    AnalyzerType getType() const { return type_; }
    void setType(AnalyzerType type) { type_ = type; }
    ReflectronState getReflectronState() const { return reflectron_state_; }
    void setReflectronState(ReflectronState state) { reflectron_state_ = state; }
    int getOrder() const { return order_; }
    void setOrder(int order) { order_ = order; }
    /// Mass accuracy in ppm.
    double getAccuracy() const { return accuracy_; }
    // The value is relative: 5 ppm at m/z 400 is 400 * 5 / 1,000,000 = 0.002.
    void setAccuracy(double accuracy) { accuracy_ = accuracy; }
    /// Flight path length of a TOF analyzer in meters.
    double getTOFTotalPathLength() const { return tof_path_length_; }
    // Takes meters; a path of 150 cm is passed as 1.5.
    void setTOFTotalPathLength(double length) { tof_path_length_ = length; }
    int getFinalMSExponent() const { return final_ms_exponent_; }
    void setFinalMSExponent(int exponent) { final_ms_exponent_ = exponent; }
    /// Magnetic field strength in tesla.
    double getMagneticFieldStrength() const { return magnetic_field_strength_; }
    void setMagneticFieldStrength(double strength) { magnetic_field_strength_ = strength; }

    // Floating-point members are compared exactly, without a tolerance, so a value that was
    // rounded when written and read back makes the analyzers unequal.
    bool operator==(const MassAnalyzer& other) const = default;

  private:
    AnalyzerType type_ = ANALYZERNULL;
    ReflectronState reflectron_state_ = REFLSTATENULL;
    int order_ = 0;
    double accuracy_ = 0.0;
    double tof_path_length_ = 0.0;
    int final_ms_exponent_ = 0;
    double magnetic_field_strength_ = 0.0;
  };
}
