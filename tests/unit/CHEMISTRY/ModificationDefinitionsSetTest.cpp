// Which sequences a set of fixed and variable modifications allows.
#include <Tarvex/CHEMISTRY/ModificationDefinitionsSet.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

using namespace Tarvex;

namespace
{
  // A fixed modification must be present wherever its site occurs, a variable one may be present
  // or absent, and any other modification makes the sequence incompatible.
  TEST(ModificationDefinitionsSet, Compatibility)
  {
    const ModificationDefinitionsSet none;
    const ModificationDefinitionsSet cam({"Carbamidomethyl (C)"}, {});
    // The same modification as in cam, given by mass and residue, so both sets must accept the
    // same sequence.
    const ModificationDefinitionsSet cam_by_mass({"57.021464@C"}, {});
    const ModificationDefinitionsSet cam_ox({"Carbamidomethyl (C)"}, {"Oxidation (M)", "Gln->pyro-Glu"});
    const ModificationDefinitionsSet acetyl({"Acetyl (N-term)"}, {});
    struct Case
    {
      const char* sequence;
      // Only a reference, so the sets above must outlive the list of cases.
      const ModificationDefinitionsSet& set;
      bool compatible;
    };
    // The mass +57.0215 is matched to Carbamidomethyl although it is rounded from 57.021464. With
    // cam_ox the M may carry the oxidation or not, but the C must be modified in both rows.
    const std::vector<Case> cases = {
        {"PEPTIDE", none, true},
        {"PEPM(Oxidation)TIDE", none, false},
        {"PEPC(Carbamidomethyl)TIDE", cam, true},
        {"PEPCTIDE", cam, false},  // the fixed modification is missing
        {"PEPTIDE", cam, true},    // nothing for it to fit
        {"PEPC(Carbamidomethyl)TIDE", cam_by_mass, true},
        {"PEPC[+57.0215]TIDE", cam, true},
        {"PEPM(Oxidation)C(Carbamidomethyl)K", cam, false},
        {"PEPM(Oxidation)C(Carbamidomethyl)K", cam_ox, true},
        {"PEPMC(Carbamidomethyl)K", cam_ox, true},
        {"Q(Gln->pyro-Glu)PEPTIDEK", cam_ox, true},
        {"K(Oxidation)PEPTIDE", cam_ox, false},  // the right name at another site
        {".(Acetyl)PEPTIDE", acetyl, true},
        {"PEPTIDE", acetyl, false}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.sequence);
      EXPECT_EQ(c.set.isCompatible(AASequence::fromString(c.sequence)), c.compatible);
    }
    // Names are resolved in the constructor, so a wrong one fails before any sequence is tested.
    EXPECT_THROW(ModificationDefinitionsSet({"NoSuchModification"}, {}), Exception::ParseError);
  }
}
