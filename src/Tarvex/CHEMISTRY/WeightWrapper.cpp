/*
 * Chooses between monoisotopic and average weights by one stored mode, so callers need not branch
 * on it. The constructor and the setter both pass the mode through checked_, which leaves the
 * weight methods with just two cases.
 */
#include <Tarvex/CHEMISTRY/WeightWrapper.h>

#include <Tarvex/CONCEPT/Exception.h>

namespace Tarvex
{
  WeightWrapper::WeightWrapper(WEIGHTMODE mode) : mode_(checked_(mode)) {}

  void WeightWrapper::setWeightMode(WEIGHTMODE mode) { mode_ = checked_(mode); }

  // An enum can hold a cast number outside its named values; throwing here keeps such a number out
  // of mode_.
  WeightWrapper::WEIGHTMODE WeightWrapper::checked_(WEIGHTMODE mode)
  {
    if (mode != MONO && mode != AVERAGE)
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the weight mode is 0 (monoisotopic) or 1 (average)", String(int(mode)));
    }
    return mode;
  }

  double WeightWrapper::getWeight(const AASequence& sequence) const
  {
    return mode_ == MONO ? sequence.getMonoWeight() : sequence.getAverageWeight();
  }

  double WeightWrapper::getWeight(const Residue& residue) const
  {
    // Internal is the residue inside a chain, without the terminal water that getWaterWeight
    // supplies.
    return mode_ == MONO ? residue.getMonoWeight(Residue::Internal) : residue.getAverageWeight(Residue::Internal);
  }

  double WeightWrapper::getWaterWeight() const
  {
    const EmpiricalFormula& water = Residue::getTerminalFormula(Residue::Full);
    return mode_ == MONO ? water.getMonoWeight() : water.getAverageWeight();
  }
}
