/*
 * Describes an ion source by polarity, inlet, ionization method and order number. The four values
 * are independent: setting one never adjusts another, even where a method would suggest a certain
 * inlet. The Polarity enum is also used by InstrumentSettings, so changes to it reach the settings
 * of spectra as well.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// The ion source of an instrument.
  class IonSource : public MetaInfoInterface
  {
  public:
    enum Polarity
    {
      // Polarity codes are not signs: NEGATIVE is 2, not -1, so a code must not be multiplied with
      // a charge. Both POSITIVE and NEGATIVE are non-zero, which makes a plain truth test tell
      // only whether a polarity is set.
      POLNULL = 0,
      POSITIVE = 1,
      NEGATIVE = 2,
      SIZE_OF_POLARITY
    };

    /// How the sample enters the source. Codes are stored in files; do not renumber.
    enum InletType
    {
      INLETNULL = 0,
      DIRECT = 1,
      BATCH = 2,
      CHROMATOGRAPHY = 3,
      PARTICLEBEAM = 4,
      MEMBRANESEPARATOR = 5,
      OPENSPLIT = 6,
      JETSEPARATOR = 7,
      SEPTUM = 8,
      RESERVOIR = 9,
      MOVINGBELT = 10,
      MOVINGWIRE = 11,
      FLOWINJECTIONANALYSIS = 12,
      ELECTROSPRAYINLET = 13,
      THERMOSPRAYINLET = 14,
      INFUSION = 15,
      CONTINUOUSFLOWFASTATOMBOMBARDMENT = 16,
      INDUCTIVELYCOUPLEDPLASMA = 17,
      MEMBRANE = 18,
      // Code 20 is the next free one; SIZE_OF_INLETTYPE then becomes 21.
      NANOSPRAY = 19,
      SIZE_OF_INLETTYPE
    };

    /// Codes are stored in files; do not renumber.
    enum IonizationMethod
    {
      IONMETHODNULL = 0,
      ESI = 1,
      EI = 2,
      CI = 3,
      FAB = 4,
      TSP = 5,
      LD = 6,
      FD = 7,
      FI = 8,
      PD = 9,
      SI = 10,
      TI = 11,
      API = 12,
      ISI = 13,
      // Precursor::ActivationMethod also has a CID, with code 0 instead of 14, and a PD with 2
      // instead of 9. Stored numbers of the two enums are not interchangeable.
      CID = 14,
      CAD = 15,
      HN = 16,
      APCI = 17,
      APPI = 18,
      ICP = 19,
      NESI = 20,
      MESI = 21,
      SELDI = 22,
      SEND = 23,
      FIB = 24,
      MALDI = 25,
      MPI = 26,
      DI = 27,
      FA = 28,
      FII = 29,
      GD_MS = 30,
      NICI = 31,
      NRMS = 32,
      PI = 33,
      PYMS = 34,
      REMPI = 35,
      AI = 36,
      ASI = 37,
      AD = 38,
      AUI = 39,
      CEI = 40,
      CHEMI = 41,
      DISSI = 42,
      LSI = 43,
      PEI = 44,
      SOI = 45,
      SPI = 46,
      SUI = 47,
      VI = 48,
      AP_MALDI = 49,
      SILI = 50,
      // The codes run from 0 to 51 without gaps, so SIZE_OF_IONIZATIONMETHOD is 52 and can bound a
      // loop over all methods.
      SALDI = 51,
      SIZE_OF_IONIZATIONMETHOD
    };

    Polarity getPolarity() const { return polarity_; }
    void setPolarity(Polarity polarity) { polarity_ = polarity; }
    InletType getInletType() const { return inlet_type_; }
    void setInletType(InletType type) { inlet_type_ = type; }
    IonizationMethod getIonizationMethod() const { return ionization_method_; }
    void setIonizationMethod(IonizationMethod method) { ionization_method_ = method; }
    int getOrder() const { return order_; }
    void setOrder(int order) { order_ = order; }

    // The order number counts as well: two sources with equal settings but orders 1 and 2 are
    // unequal.
    bool operator==(const IonSource& other) const = default;

  private:
    Polarity polarity_ = POLNULL;
    InletType inlet_type_ = INLETNULL;
    IonizationMethod ionization_method_ = IONMETHODNULL;
    int order_ = 0;
  };
}
