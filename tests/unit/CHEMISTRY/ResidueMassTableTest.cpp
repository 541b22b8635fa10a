// Residue masses summed from peptide texts, with fixed modifications.
#include <Tarvex/CHEMISTRY/AASequence.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueMassTable.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarvex;

namespace
{
  TEST(ResidueMassTable, SumsWhatTheSequenceWeighsAndKnowsNoMassForAmbiguousLetters)
  {
    const ResidueMassTable plain;
    for (const char* text : {"PEPTIDEK", "SAMPLER", "WY"})
    {
      const AASequence sequence = AASequence::fromString(text);
      // AASequence serves as an independent reference, so the table must count the same parts of
      // the peptide, in both weight modes.
      EXPECT_NEAR(plain.peptideMass(text, WeightWrapper::MONO), sequence.getMonoWeight(), 1e-9) << text;
      EXPECT_NEAR(plain.peptideMass(text, WeightWrapper::AVERAGE), sequence.getAverageWeight(), 1e-9) << text;
    }
    // One letter without a definite mass makes the whole sum NaN, wherever it stands. Callers have
    // to test with `std::isnan`, since NaN compares unequal even to itself.
    for (const char* text : {"PEPBK", "JK", "AXK", "ZZ", "PEP1K"}) EXPECT_TRUE(std::isnan(plain.chainMass(text, WeightWrapper::MONO))) << text;
  }

  TEST(ResidueMassTable, FixedModificationsChangeTheirResidueOrTheTermini)
  {
    ModificationsDB& db = ModificationsDB::getInstance();
    // The text gives a mass difference and, after the @, the residue or terminus it applies to.
    std::vector<const ResidueModification*> fixed = db.fromSearchParameter("57.021464@C");
    const auto terminal = db.fromSearchParameter("42.010565@N-term");
    fixed.insert(fixed.end(), terminal.begin(), terminal.end());
    const ResidueMassTable plain;
    const ResidueMassTable table(fixed);
    EXPECT_EQ(table.fixed().size(), 2u);
    for (WeightWrapper::WEIGHTMODE mode : {WeightWrapper::MONO, WeightWrapper::AVERAGE})
    {
      double added = 0.0;
      for (const ResidueModification* modification : fixed)
        added += mode == WeightWrapper::MONO ? modification->getDiffMonoMass() : modification->getDiffAverageMass();
      // Confirms first that the intended modifications were found: 57.021464 + 42.010565 gives
      // about 99.032.
      EXPECT_NEAR(added, mode == WeightWrapper::MONO ? 99.032 : 99.088, 0.001) << mode;
      // ACDK has one C and one N-terminus, so each modification counts once and all other masses
      // cancel out.
      EXPECT_NEAR(table.peptideMass("ACDK", mode) - plain.peptideMass("ACDK", mode), added, 1e-9) << mode;
      // An unmodified residue keeps exactly its mass, so no tolerance is used.
      EXPECT_EQ(table.residue('K', mode), plain.residue('K', mode)) << mode;
    }
    EXPECT_NEAR(table.nTerminalMono(), 42.010565, 1e-3);
    EXPECT_EQ(table.cTerminalMono(), 0.0);
  }
}
