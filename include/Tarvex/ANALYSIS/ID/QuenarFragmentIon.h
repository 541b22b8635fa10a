#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <array>
#include <cstddef>

namespace Tarvex
{
  /// One ion the Quenar fragmentation model predicts or learns from: its series, the residues
  /// it holds, its charge, isotope and m/z. Also the names of the series and of the two
  /// cleavage pathways of the mobile-proton picture, as the model file stores them.
  struct QuenarFragmentIon
  {
    /// Ion series the model predicts; codes are stored in model files by name.
    enum IonKind
    {
      B_ION = 0,
      Y_ION,
      A_ION,
      B_ION_H2O,
      B_ION_NH3,
      Y_ION_H2O,
      Y_ION_NH3,
      PRECURSOR_H2O,  ///< the unfragmented precursor at its own charge, less water, ammonia or both
      PRECURSOR_NH3,
      PRECURSOR_H2O_NH3,
      NUMBER_OF_ION_KINDS
    };

    /// The two cleavage pathways of the mobile-proton picture.
    enum Pathway
    {
      CHARGE_DIRECTED = 0,
      CHARGE_REMOTE,
      NUMBER_OF_PATHWAYS
    };

    /// Names of the ion kinds and pathways in model files.
    static const std::array<const char*, NUMBER_OF_ION_KINDS> KIND_NAMES;
    static const std::array<const char*, NUMBER_OF_PATHWAYS> PATHWAY_NAMES;

    /// b, a and their losses: fragments that hold the N-terminus.
    static bool isPrefixKind(int kind);
    static bool isPrecursorKind(int kind);
    /// The neutral mass `kind` loses (0 for a, b and y).
    static double lossMass(int kind);

    IonKind kind = B_ION;
    size_t position = 0;  ///< number of residues of the fragment
    int charge = 1;
    int isotope = 0;
    double mz = 0.0;

    /// "a", "b", "y" or "p" (precursor).
    String ionType() const;
    /// "", "H2O", "NH3" or "H2O+NH3".
    String loss() const;
    /// NIST notation: "b3", "y5-18^2", "b4-17", "y2i" (an isotope peak), "p-18^2".
    String annotation() const;
  };
}
