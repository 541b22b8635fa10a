/*
 * Answers what a fragment ion kind is and how it prints: whether it counts as a prefix or
 * precursor ion, which neutral loss it carries and what label its peak gets. The kind number
 * drives all of this: loss() builds on lossMass(), and annotation() builds on ionType() and
 * loss().
 */
#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>

namespace Tarvex
{
  namespace
  {
    constexpr double water_mass = 18.0105646863;
    constexpr double ammonia_mass = 17.0265491015;
  }

  // Indexed by kind number, so the order must match the enumerators; model files store these
  // names.
  const std::array<const char*, QuenarFragmentIon::NUMBER_OF_ION_KINDS> QuenarFragmentIon::KIND_NAMES = {
      "b", "y", "a", "b-H2O", "b-NH3", "y-H2O", "y-NH3", "p-H2O", "p-NH3", "p-H2O-NH3"};
  const std::array<const char*, QuenarFragmentIon::NUMBER_OF_PATHWAYS> QuenarFragmentIon::PATHWAY_NAMES = {
      "charge_directed", "charge_remote"};

  bool QuenarFragmentIon::isPrefixKind(int kind)
  {
    return kind == B_ION || kind == A_ION || kind == B_ION_H2O || kind == B_ION_NH3;
  }

  // Holds only while the precursor losses are numbered after the other kinds.
  bool QuenarFragmentIon::isPrecursorKind(int kind) { return kind >= PRECURSOR_H2O; }

  double QuenarFragmentIon::lossMass(int kind)
  {
    switch (kind)
    {
      case PRECURSOR_H2O: return water_mass;
      case PRECURSOR_NH3: return ammonia_mass;
      case PRECURSOR_H2O_NH3: return water_mass + ammonia_mass;
      case B_ION_H2O:
      case Y_ION_H2O: return water_mass;
      case B_ION_NH3:
      case Y_ION_NH3: return ammonia_mass;
      default: return 0.0;
    }
  }

  String QuenarFragmentIon::ionType() const
  {
    if (kind == A_ION) return "a";
    if (isPrecursorKind(kind)) return "p";
    return isPrefixKind(kind) ? "b" : "y";
  }

  String QuenarFragmentIon::loss() const
  {
    const double mass = lossMass(kind);
    if (mass == 0.0) return "";
    if (kind == PRECURSOR_H2O_NH3) return "H2O+NH3";
    // Exact comparison works because lossMass() returns this very constant.
    return mass == water_mass ? "H2O" : "NH3";
  }

  // A y-H2O ion at position 7 with charge 2 gives y7-18^2; a precursor label drops the position.
  String QuenarFragmentIon::annotation() const
  {
    String text = ionType() + String(static_cast<unsigned long>(position));
    const String lost = loss();
    if (isPrecursorKind(kind)) text = "p";
    if (!lost.empty()) text += lost == "H2O" ? "-18" : lost == "NH3" ? "-17" : "-35";
    if (isotope == 1) text += "i";
    else if (isotope > 1) text += "+" + String(isotope) + "i";
    if (charge > 1) text += "^" + String(charge);
    return text;
  }
}
