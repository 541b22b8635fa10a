// Peptide masses against an independent residue table, the text form, fragment ions and
// modification lookups.
#include <Tarvex/CHEMISTRY/AASequence.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

using namespace Tarvex;

namespace
{
  // One peptide with its reference values. At charge 0 the mono and average fields hold the
  // neutral mass, at any other charge the mass of the ion already divided by that charge.
  struct MassCase
  {
    const char* sequence;
    int charge;
    double mono;    // m/z (neutral mass for charge 0)
    double average; // m/z
  };

  // Expected values summed from the published residue masses of UNIMOD (monoisotopic) and
  // ExPASy (average), water, the proton and the UNIMOD modification deltas, not from the
  // element table of the library.
  const MassCase mass_cases[] = {
      {"DFPIANGER", 0, 1017.487959, 1018.0940},
      {"PEPTIDE", 1, 800.367241, 800.8400},
      {"PEPTIDE", 2, 400.687258, 400.9236},
      {"PEPM(Oxidation)K", 2, 309.151800, 309.3724},
      {"C(Carbamidomethyl)AR", 1, 406.186715, 406.4789},
      {".(Acetyl)SAMPLER", 2, 423.212921, 423.4976},
      {"Q(Gln->pyro-Glu)LYENK", 2, 389.192511, 389.4294},
      {"TS(Phospho)PEK", 3, 214.422917, 214.5355},
      {"LN(Deamidated)GK", 0, 431.237999, 431.4892},
  };

  TEST(AASequenceMass, AgreesWithIndependentResidueTable)
  {
    for (const MassCase& c : mass_cases)
    {
      SCOPED_TRACE(c.sequence);
      AASequence sequence = AASequence::fromString(c.sequence);
      // getMonoWeight and getAverageWeight return the mass of the whole ion, so it is divided by
      // the charge before comparing. PEPTIDE at charge 2 weighs about 801.374516, and half of that
      // is the 400.687258 of the table. Charge 0 divides by 1, which leaves the neutral mass and
      // avoids a division by zero.
      const int z = c.charge == 0 ? 1 : c.charge;
      EXPECT_NEAR(sequence.getMonoWeight(Residue::Full, c.charge) / z, c.mono, 2e-5);
      EXPECT_NEAR(sequence.getMZ(c.charge), c.mono, 2e-5);
      // Average masses get a much wider tolerance than the 2e-5 of the monoisotopic ones, as the
      // two sides come from different tables of average masses.
      EXPECT_NEAR(sequence.getAverageWeight(Residue::Full, c.charge) / z, c.average, 0.02);
      // The formula gains a whole hydrogen atom per charge, not a proton, so its weight lies above
      // the ion mass by one electron mass (about 0.00055) per charge. At charge 2 it is the
      // neutral mass plus 2.015650. Using the proton mass here would break the 1e-6 tolerance.
      EXPECT_NEAR(sequence.getFormula(Residue::Full, c.charge).getMonoWeight(),
                  sequence.getMonoWeight(Residue::Full, 0) + c.charge * 1.00782503207, 1e-6);
    }
  }

  TEST(AASequenceMass, FragmentIons)
  {
    // PEPTIDE: b2 = P+E+proton, y2 = D+E+water+proton, from the same independent table.
    const AASequence peptide = AASequence::fromString("PEPTIDE");
    // The prefix holds the residues PE and the suffix DE. The ion type is chosen only when a
    // weight is asked for, so one piece serves several ion types.
    const AASequence b2 = peptide.getPrefix(2), y2 = peptide.getSuffix(2);
    EXPECT_NEAR(b2.getMonoWeight(Residue::BIon, 1), 227.102633, 2e-5);
    // An a ion is the b ion without CO, here 199.107718, and the c ion below is the b ion plus
    // NH3.
    EXPECT_NEAR(b2.getMonoWeight(Residue::AIon, 1), 227.102633 - 27.994915, 2e-5);
    EXPECT_NEAR(b2.getMonoWeight(Residue::CIon, 1), 227.102633 + 17.026549, 2e-5);
    EXPECT_NEAR(y2.getMonoWeight(Residue::YIon, 1), 263.087377, 2e-5);
    // getMZ adds the second proton and divides by the charge: (263.087377 + 1.007276) / 2 =
    // 132.047327.
    EXPECT_NEAR(y2.getMZ(2, Residue::YIon), (263.087377 + 1.007276) / 2, 2e-5);
    // An x ion is the y ion plus CO minus two hydrogens: 27.994915 - 2.015650 = 25.979265.
    EXPECT_NEAR(y2.getMonoWeight(Residue::XIon, 1), 263.087377 + 25.979265, 2e-5);
    EXPECT_NEAR(y2.getMonoWeight(Residue::ZIon, 1), 263.087377 - 17.026549, 2e-5);

    // Terminal modifications belong to the ions of their side only.
    const AASequence modified = AASequence::fromString(".(Acetyl)PEPTIDE.(Amidated)");
    // The prefix keeps the acetyl group, so b2 rises to 269.113198. The amide stays with the
    // suffix and lowers y2 to 262.103361.
    EXPECT_NEAR(modified.getPrefix(2).getMonoWeight(Residue::BIon, 1), 227.102633 + 42.010565, 2e-5);
    EXPECT_NEAR(modified.getSuffix(2).getMonoWeight(Residue::YIon, 1), 263.087377 - 0.984016, 2e-5);
    EXPECT_FALSE(modified.getPrefix(2).hasCTerminalModification());
    // PEPTIDE has seven residues, so a prefix of eight is refused instead of being shortened.
    EXPECT_THROW(modified.getPrefix(8), Exception::IndexOverflow);
  }

  TEST(AASequenceText, ReadsAndWritesTheCanonicalForm)
  {
    // Pairs of input text and the form toString must give. A signed number in brackets is a mass
    // difference, an unsigned one the mass of the whole modified residue: 147.0354 is methionine's
    // 131.0405 plus 15.9949, so both spellings become Oxidation. A difference that matches no
    // known modification, such as +12.3456, stays a number. Terminal modifications move behind or
    // before a dot, but one that needs a certain residue, as Gln->pyro-Glu does, is written at
    // that residue.
    const std::pair<const char*, const char*> cases[] = {
        {"PEPM(Oxidation)K", "PEPM(Oxidation)K"},
        {".(Acetyl)PEPTIDE", ".(Acetyl)PEPTIDE"},
        {"(Acetyl)PEPTIDE", ".(Acetyl)PEPTIDE"},
        {"PEPTIDE.(Amidated)", "PEPTIDE.(Amidated)"},
        {"PEPTIDEK(Amidated)", "PEPTIDEK.(Amidated)"},
        {"(Gln->pyro-Glu)QPEP", "Q(Gln->pyro-Glu)PEP"},
        {"M[+15.9949]K", "M(Oxidation)K"},
        {"M[147.0354]K", "M(Oxidation)K"},
        {"C[+57.021465]K", "C(Carbamidomethyl)K"},
        {"K[+12.3456]R", "K[+12.3456]R"},
        {".[+42.0106]PEP", ".(Acetyl)PEP"},
        {"K(Label:13C(6)15N(2))", "K(Label:13C(6)15N(2))"},
        {"F(Deamidated)K", "F(Deamidated)K"},
        {"UOX", "UOX"},
        {"", ""},
    };
    for (const auto& [text, canonical] : cases)
    {
      SCOPED_TRACE(text);
      const AASequence sequence = AASequence::fromString(text);
      EXPECT_EQ(sequence.toString(), canonical);
      // The canonical text must read back to an equal sequence, so nothing is lost on the way
      // through text.
      EXPECT_EQ(AASequence::fromString(sequence.toString()), sequence);
    }
    EXPECT_EQ(AASequence::fromString("PEPM(Oxidation)K").toUnmodifiedString(), "PEPMK");
    // Both weights use the same default arguments, so everything but the modification cancels and
    // only its mass difference remains.
    EXPECT_NEAR(AASequence::fromString("F(Deamidated)").getMonoWeight(),
                AASequence::fromString("F").getMonoWeight() + 0.984016, 1e-6);
  }

  TEST(AASequenceText, RejectsMalformedText)
  {
    // Covers an unknown residue letter, an unknown name, unclosed brackets, a mass that is no
    // number, dots without a terminal modification, and lower case letters.
    for (const char* text : {"PEPTIDEZ", "PEP(Foo)K", "PEP(Oxidation", "M[abc]", "M[+1", ".", "PEP.K", "pep"})
    {
      SCOPED_TRACE(text);
      EXPECT_THROW(AASequence::fromString(text), Exception::ParseError);
    }
  }

  TEST(AASequenceOrder, EqualityAndOrderFollowModifications)
  {
    const AASequence plain = AASequence::fromString("PEPMK");
    const AASequence oxidised = AASequence::fromString("PEPM(Oxidation)K");
    EXPECT_NE(plain, oxidised);
    // Exactly one of the two comparisons must hold. This demands a strict order without fixing
    // which sequence comes first.
    EXPECT_NE(plain < oxidised, oxidised < plain);
    EXPECT_FALSE(plain < plain);
    AASequence edited = plain;
    // Positions count from 0, so 3 is the M of PEPMK, and 5 further down is one past the last
    // residue.
    edited.setModification(3, "Oxidation");
    EXPECT_EQ(edited, oxidised);
    // An empty name takes the modification away again.
    edited.setModification(3, "");
    EXPECT_EQ(edited, plain);
    EXPECT_THROW(edited.setModification(5, "Oxidation"), Exception::IndexOverflow);
    // An unknown name raises ElementNotFound here, whereas the same mistake inside a sequence text
    // raises ParseError.
    EXPECT_THROW(edited.setModification(0, "NoSuchThing"), Exception::ElementNotFound);
  }

  TEST(SearchParameterModifications, MassAtResiduesAndNames)
  {
    auto& db = ModificationsDB::getInstance();
    auto cam = db.fromSearchParameter("57.021464@C");
    // Stops the test on a wrong size, because the next lines index the list.
    ASSERT_EQ(cam.size(), 1u);
    EXPECT_EQ(cam[0]->getFullId(), "Carbamidomethyl (C)");
    EXPECT_EQ(cam[0]->getUniModAccession(), "UNIMOD:4");

    // One entry comes back per residue letter, in the order given, so index 1 belongs to W.
    auto oxidation = db.fromSearchParameter("15.994915@MW");
    ASSERT_EQ(oxidation.size(), 2u);
    EXPECT_EQ(oxidation[1]->getFullId(), "Oxidation (W)");
    EXPECT_EQ(db.fromSearchParameter("Acetyl (N-term)")[0]->getFullId(), "Acetyl (N-term)");
    // A name without a site is enough here, and the entry found brings its own site, Q at the
    // N-terminus.
    EXPECT_EQ(db.fromSearchParameter("Gln->pyro-Glu")[0]->getFullId(), "Gln->pyro-Glu (N-term Q)");
    EXPECT_EQ(db.fromSearchParameter("42.010565@N-term")[0]->getFullId(), "Acetyl (N-term)");
    // No known modification of K has this mass, so the result carries the mass itself as its id.
    EXPECT_EQ(db.fromSearchParameter("3.5@K")[0]->getId(), "[+3.5]");
    // In turn: no mass, a mass that is no number, no residue, a lower case residue and an unknown
    // name.
    for (const char* bad : {"@C", "abc@C", "57.02@", "57.02@c", "NoSuchThing"})
    {
      SCOPED_TRACE(bad);
      EXPECT_THROW(db.fromSearchParameter(bad), Exception::ParseError);
    }

    // The first C gains the modification and the second keeps the one it has. The Q stands at the
    // end, not at the N-terminus, so the second call changes nothing.
    AASequence sequence = AASequence::fromString("CAC(Carbamidomethyl)KQ");
    sequence.applyFixedModification(*cam[0]);
    sequence.applyFixedModification(*db.fromSearchParameter("Gln->pyro-Glu")[0]);
    EXPECT_EQ(sequence.toString(), "C(Carbamidomethyl)AC(Carbamidomethyl)KQ");
  }
}
