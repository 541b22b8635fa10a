/*
 * Describes a detector with two independent codes, an order number and two numeric properties.
 * Setters store their argument unchanged, and a new object starts with null codes and zeros. A
 * zero therefore cannot be told apart from a property that was never set.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// An ion detector of an instrument.
  class IonDetector : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum Type
    {
      TYPENULL = 0,
      ELECTRONMULTIPLIER = 1,
      PHOTOMULTIPLIER = 2,
      FOCALPLANEARRAY = 3,
      FARADAYCUP = 4,
      CONVERSIONDYNODEELECTRONMULTIPLIER = 5,
      CONVERSIONDYNODEPHOTOMULTIPLIER = 6,
      MULTICOLLECTOR = 7,
      CHANNELELECTRONMULTIPLIER = 8,
      CHANNELTRON = 9,
      DALYDETECTOR = 10,
      MICROCHANNELPLATEDETECTOR = 11,
      ARRAYDETECTOR = 12,
      CONVERSIONDYNODE = 13,
      DYNODE = 14,
      FOCALPLANECOLLECTOR = 15,
      IONTOPHOTONDETECTOR = 16,
      POINTCOLLECTOR = 17,
      POSTACCELERATIONDETECTOR = 18,
      PHOTODIODEARRAYDETECTOR = 19,
      INDUCTIVEDETECTOR = 20,
      // The last code is 21, so SIZE_OF_TYPE is 22. A stored number must be below that before it
      // is cast to Type, as the cast itself does not check.
      ELECTRONMULTIPLIERTUBE = 21,
      SIZE_OF_TYPE
    };

    enum AcquisitionMode
    {
      // This is the initial mode and is independent of the detector type; setting a type leaves it
      // in place.
      ACQMODENULL = 0,
      PULSECOUNTING = 1,
      ADC = 2,
      TDC = 3,
      TRANSIENTRECORDER = 4,
      SIZE_OF_ACQUISITIONMODE
    };

    Type getType() const { return type_; }
    void setType(Type type) { type_ = type; }
    AcquisitionMode getAcquisitionMode() const { return acquisition_mode_; }
    void setAcquisitionMode(AcquisitionMode mode) { acquisition_mode_ = mode; }
    // The number is kept as given and does not follow the detector's position in Instrument's
    // list.
    int getOrder() const { return order_; }
    void setOrder(int order) { order_ = order; }
    double getResolution() const { return resolution_; }
    void setResolution(double resolution) { resolution_ = resolution; }
    /// Sampling frequency of the analog-digital converter in hertz.
    double getADCSamplingFrequency() const { return adc_sampling_frequency_; }
    // Takes hertz, so 2 GHz is passed as 2e9, not as 2.
    void setADCSamplingFrequency(double frequency) { adc_sampling_frequency_ = frequency; }

    bool operator==(const IonDetector& other) const = default;

  private:
    Type type_ = TYPENULL;
    AcquisitionMode acquisition_mode_ = ACQMODENULL;
    int order_ = 0;
    double resolution_ = 0.0;
    double adc_sampling_frequency_ = 0.0;
  };
}
