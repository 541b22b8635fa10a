#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <map>

namespace Tarvex
{
  /// A sum formula with signed element counts ("C2H3NO", "H-3N-1") and its monoisotopic and
  /// average masses. Isotopes are written with their mass number in parentheses before the
  /// symbol: "(13)C6" is six carbon-13 atoms.
  ///
  /// Element masses: monoisotopic masses from the NIST "Atomic Weights and Isotopic
  /// Compositions" table (AME2012 values); average masses are the IUPAC 2007 standard atomic
  /// weights (conventional values for H, C, N, O, S). An isotope's average mass is its exact mass.
  class EmpiricalFormula
  {
  public:
    EmpiricalFormula() = default;
    /// Throws Exception::ParseError naming the text for an unknown element or a malformed text.
    explicit EmpiricalFormula(const String& formula);

    double getMonoWeight() const;
    double getAverageWeight() const;
    /// Counts per element symbol (isotopes as "(13)C"); elements with count 0 are absent.
    const std::map<String, int>& getElements() const { return counts_; }
    bool isEmpty() const { return counts_.empty(); }
    /// The canonical text: elements in alphabetical order of their symbol, counts 1 left out.
    String toString() const;

    EmpiricalFormula& operator+=(const EmpiricalFormula& other);
    EmpiricalFormula& operator-=(const EmpiricalFormula& other);
    EmpiricalFormula operator+(const EmpiricalFormula& other) const;
    EmpiricalFormula operator-(const EmpiricalFormula& other) const;
    /// The formula `times` times (negative for removal).
    EmpiricalFormula operator*(int times) const;

    bool operator==(const EmpiricalFormula& other) const { return counts_ == other.counts_; }
    bool operator!=(const EmpiricalFormula& other) const { return counts_ != other.counts_; }

    /// The mass of a proton (CODATA 2014), added per charge to make an ion.
    static constexpr double PROTON_MASS = 1.007276466812;

  private:
    void add_(const String& element, int count);

    std::map<String, int> counts_;
  };
}
