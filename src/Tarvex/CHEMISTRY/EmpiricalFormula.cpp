/*
 * Parses sum formula text into signed element counts and derives weights, text and arithmetic from
 * them. The constructor checks each symbol against elementTable() before add_() stores it, so the
 * weight methods can look up the stored keys without a check of their own. The operators go
 * through add_() too, which keeps counts_ free of zero entries. Negative counts are legal, because
 * a formula may also describe a difference, such as the atoms a modification removes.
 */
#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cctype>
#include <unordered_map>

namespace Tarvex
{
  namespace
  {
    struct ElementMass
    {
      double mono;
      double average;
    };

    // Monoisotopic: NIST Atomic Weights and Isotopic Compositions (most abundant isotope).
    // Average: IUPAC 2007 standard atomic weights. Isotopes: their exact mass for both.
    const std::unordered_map<std::string, ElementMass>& elementTable()
    {
      // Built on the first call and kept until the program ends, so the references handed out by
      // massOf() stay valid. Isotopes are separate keys with their parentheses, which keeps
      // "(13)C" apart from "C".
      static const std::unordered_map<std::string, ElementMass> table{
          {"H", {1.00782503207, 1.00794}},
          {"C", {12.0, 12.0107}},
          {"N", {14.0030740048, 14.0067}},
          {"O", {15.99491461956, 15.9994}},
          {"P", {30.97376163, 30.973762}},
          {"S", {31.97207100, 32.065}},
          {"Se", {79.9165213, 78.96}},
          {"Na", {22.9897692809, 22.98976928}},
          {"K", {38.96370668, 39.0983}},
          {"Cl", {34.96885268, 35.453}},
          {"Ca", {39.96259098, 40.078}},
          {"Fe", {55.9349375, 55.845}},
          {"Cu", {62.9295975, 63.546}},
          {"Zn", {63.9291422, 65.38}},
          {"I", {126.904473, 126.90447}},
          {"(2)H", {2.01410177785, 2.01410177785}},
          {"(13)C", {13.0033548378, 13.0033548378}},
          {"(15)N", {15.0001088982, 15.0001088982}},
          {"(18)O", {17.9991610, 17.9991610}},
      };
      return table;
    }

    // Precondition: the element is in the table; at() throws std::out_of_range otherwise.
    const ElementMass& massOf(const String& element)
    {
      return elementTable().at(element);
    }
  }

  // Reads symbol and count pairs from left to right; a missing count means 1 and repeated symbols
  // add up. "H-1N-1O" gives H -1, N -1 and O 1, while "C4(13)C3" gives C 4 and (13)C 3. Spaces are
  // rejected, since a symbol must start with a capital letter.
  EmpiricalFormula::EmpiricalFormula(const String& formula)
  {
    auto fail = [&](const String& why) -> void {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, formula, "invalid sum formula (" + why + ")");
    };
    size_t i = 0;
    while (i < formula.size())
    {
      String element;
      if (formula[i] == '(')
      {
        size_t close = formula.find(')', i);
        if (close == std::string::npos) fail("unclosed isotope");
        element = formula.substr(i, close - i + 1);
        i = close + 1;
      }
      // Checked again after an isotope prefix, because text such as "(13)" ends before its symbol.
      if (i >= formula.size() || !std::isupper(static_cast<unsigned char>(formula[i]))) fail("element symbol expected");
      element += formula[i++];
      while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) element += formula[i++];
      // Lower-case letters were taken greedily, so "CO" is carbon and oxygen but "Co" is one
      // symbol, which the table lacks.
      if (elementTable().count(element) == 0) fail("unknown element '" + element + "'");
      size_t start = i;
      if (i < formula.size() && formula[i] == '-') ++i;
      while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) ++i;
      String number = formula.substr(start, i - start);
      if (number == "-") fail("count expected after '-'");
      // The sign counts towards the six characters, so values run from -99999 to 999999 and
      // std::stoi cannot overflow.
      if (number.size() > 6) fail("count too large");
      add_(element, number.empty() ? 1 : std::stoi(number));
    }
  }

  // Drops an element whose total reaches zero, so that toString() does not print "H0" and a
  // cancelled element leaves no trace.
  void EmpiricalFormula::add_(const String& element, int count)
  {
    int& total = counts_[element];
    total += count;
    if (total == 0) counts_.erase(element);
  }

  double EmpiricalFormula::getMonoWeight() const
  {
    double sum = 0.0;
    for (const auto& [element, count] : counts_) sum += count * massOf(element).mono;
    return sum;
  }

  double EmpiricalFormula::getAverageWeight() const
  {
    double sum = 0.0;
    for (const auto& [element, count] : counts_) sum += count * massOf(element).average;
    return sum;
  }

  // A count of 1 is left out, as the parser expects; -1 is written, so a lost hydrogen appears as
  // "H-1".
  String EmpiricalFormula::toString() const
  {
    String text;
    for (const auto& [element, count] : counts_)
    {
      text += element;
      if (count != 1) text += String(count);
    }
    return text;
  }

  EmpiricalFormula& EmpiricalFormula::operator+=(const EmpiricalFormula& other)
  {
    for (const auto& [element, count] : other.counts_) add_(element, count);
    return *this;
  }

  EmpiricalFormula& EmpiricalFormula::operator-=(const EmpiricalFormula& other)
  {
    for (const auto& [element, count] : other.counts_) add_(element, -count);
    return *this;
  }

  EmpiricalFormula EmpiricalFormula::operator+(const EmpiricalFormula& other) const
  {
    EmpiricalFormula result(*this);
    return result += other;
  }

  EmpiricalFormula EmpiricalFormula::operator-(const EmpiricalFormula& other) const
  {
    EmpiricalFormula result(*this);
    return result -= other;
  }

  // Multiplying by 0 gives an empty formula, since add_() erases zero totals, and a negative
  // factor turns gains into losses.
  EmpiricalFormula EmpiricalFormula::operator*(int times) const
  {
    EmpiricalFormula result;
    for (const auto& [element, count] : counts_) result.add_(element, count * times);
    return result;
  }
}
