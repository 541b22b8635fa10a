// The cleavage sites of the fragmentation model: the ions, masses and fragment classes that
// the running sums give, against the fragments of the sequence itself.
#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

using namespace Tarvex;

namespace
{
  using Ion = QuenarFragmentIon;

  /// A long random peptide with terminal modifications and modified residues inside.
  AASequence modifiedPeptide(size_t length)
  {
    // The fixed seed and the plain modulo give the same peptide on every run, so a failing
    // fragment can be reproduced; the 20 must stay the number of letters in this string.
    const char* residues = "ACDEFGHIKLMNPQRSTVWY";
    std::mt19937 random(3);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += residues[random() % 20];
    AASequence sequence = AASequence::fromString(text);
    sequence.setNTerminalModification("Acetyl");
    sequence.setCTerminalModification("Amidated");
    for (size_t i = 0; i < length; ++i)
      if (text[i] == 'M') sequence.setModification(i, "Oxidation");
    return sequence;
  }

  // The range is half-open: first 0 and last 3 test residues 0, 1 and 2.
  bool holdsOneOf(const String& residues, size_t first, size_t last, const std::string& members)
  {
    return residues.substr(first, last - first).find_first_of(members) != std::string::npos;
  }

  /// The model's proton mass.
  constexpr double proton = 1.007276466621;

  /// What each bond of `sequence` gives, from its prefix and suffix sequences themselves:
  /// (kind, length, charge) -> m/z; a loss only where the fragment holds a donor.
  std::map<std::tuple<int, size_t, int>, double> fragmentsOfTheSequence(const AASequence& sequence, int highest_charge)
  {
    // Donors are looked up by residue index, so the text needs one letter per residue; a
    // modification written out would shift the positions and add letters of its own.
    const String residues = sequence.toUnmodifiedString();
    const size_t n = sequence.size();
    std::map<std::tuple<int, size_t, int>, double> expected;
    // Site s is the bond between residues s - 1 and s, so n residues give n - 1 sites and no
    // fragment is empty or the whole peptide.
    for (size_t site = 1; site < n; ++site)
    {
      const AASequence prefix = sequence.getPrefix(site), suffix = sequence.getSuffix(n - site);
      const std::map<int, double> neutral = {
          {Ion::B_ION, prefix.getMonoWeight(Residue::BIon)}, {Ion::A_ION, prefix.getMonoWeight(Residue::AIon)},
          {Ion::Y_ION, suffix.getMonoWeight(Residue::YIon)}};
      // Relies on the order of the enumeration: only kinds that come before PRECURSOR_H2O are
      // expected as fragments of a bond.
      for (int kind = 0; kind < Ion::PRECURSOR_H2O; ++kind)
      {
        const bool prefix_kind = Ion::isPrefixKind(kind);
        // With 60 residues and site 20, a prefix kind covers [0, 20) and a suffix kind [20, 60),
        // so their keys hold the lengths 20 and 40.
        const size_t first = prefix_kind ? 0 : site, last = prefix_kind ? site : n;
        const bool water = kind == Ion::B_ION_H2O || kind == Ion::Y_ION_H2O;
        const bool ammonia = kind == Ion::B_ION_NH3 || kind == Ion::Y_ION_NH3;
        if ((water && !holdsOneOf(residues, first, last, "STED")) || (ammonia && !holdsOneOf(residues, first, last, "RKQN")))
          continue;
        const int series = kind == Ion::A_ION ? Ion::A_ION : prefix_kind ? Ion::B_ION : Ion::Y_ION;
        // A neutral mass of 1000 without a loss gives (1000 + 2 * 1.007276466621) / 2 =
        // 501.007276466621 at charge 2. The short peptide is compared bit for bit, so regrouping
        // this expression can change the last digit and fail the test.
        for (int charge = 1; charge <= highest_charge; ++charge)
          expected[{kind, last - first, charge}] = (neutral.at(series) - Ion::lossMass(kind) + charge * proton) / charge;
      }
    }
    return expected;
  }

  TEST(QuenarPeptideSites, EveryIonAtTheMassOfItsFragment)
  {
    // Up to 64 residues the masses are those of the sequence's fragments to the last bit (so
    // predictions of usual peptides do not change); beyond, equal to within rounding.
    for (const auto& [length, exact] : {std::pair{60, true}, std::pair{700, false}})
    {
      SCOPED_TRACE(length);
      const AASequence sequence = modifiedPeptide(length);
      const int highest_charge = 3;
      const auto expected = fragmentsOfTheSequence(sequence, highest_charge);
      size_t precursor_losses = 0;
      std::map<std::tuple<int, size_t, int>, double> predicted;
      // The m/z range is wide enough to cut nothing off. The last argument is the precursor's
      // charge: the precursor losses are expected with 4 protons, while the fragments stop at
      // highest_charge.
      for (const Ion& ion : QuenarPeptideSites(sequence).fragments(0.0, 1e9, highest_charge, 4))
      {
        if (Ion::isPrecursorKind(ion.kind))
        {
          ++precursor_losses;
          EXPECT_EQ(ion.mz, (sequence.getMonoWeight() - Ion::lossMass(ion.kind) + 4 * proton) / 4);
          continue;
        }
        // emplace refuses a key it already holds, so an ion given twice fails here instead of
        // silently replacing the first.
        EXPECT_TRUE(predicted.emplace(std::tuple{int(ion.kind), ion.position, ion.charge}, ion.mz).second);
      }
      EXPECT_EQ(precursor_losses, 3u);
      // Equal sizes, together with finding every expected key below, rule out extra ions as well
      // as missing ones.
      ASSERT_EQ(predicted.size(), expected.size());
      for (const auto& [key, mz] : expected)
      {
        const auto found = predicted.find(key);
        ASSERT_NE(found, predicted.end()) << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key);
        if (exact) EXPECT_EQ(found->second, mz);
        else EXPECT_NEAR(found->second, mz, 1e-12 * mz);
      }
    }
  }

  TEST(QuenarPeptideSites, BasicityClassOfEveryFragment)
  {
    const AASequence sequence = modifiedPeptide(120);
    const QuenarPeptideSites sites(sequence);
    const String residues = sequence.toUnmodifiedString();
    const size_t n = residues.size();
    for (size_t length = 1; length < n; ++length)
    {
      for (int kind : {int(Ion::B_ION), int(Ion::Y_ION)})
      {
        SCOPED_TRACE(String(Ion::KIND_NAMES[kind]) + String(length));
        const size_t first = Ion::isPrefixKind(kind) ? 0 : n - length;
        // Arginine is tested first because it outranks the others: a fragment with both R and K is
        // of class 2, not 1.
        const int basicity = holdsOneOf(residues, first, first + length, "R")    ? 2
                             : holdsOneOf(residues, first, first + length, "KH") ? 1
                                                                                 : 0;
        EXPECT_EQ(sites.basicityClass(kind, length), basicity);
      }
    }
  }

  TEST(QuenarPeptideSites, ProtonMobilityCountsTheBasicResidues)
  {
    // The values fit a charge reduced by 1 for each R and 0.5 for each K or H, divided by the
    // charge and not below 0: PEPTIDEK at 2 gives (2 - 0.5) / 2 = 0.75, and RRRK at 3 would give
    // -0.5 / 3 and is held at 0. Charge 0 must give 0 rather than a division by zero.
    const std::vector<std::tuple<const char*, unsigned, double>> cases = {
        {"PEPTIDE", 2, 1.0}, {"PEPTIDER", 2, 0.5}, {"PEPTIDEK", 2, 0.75}, {"PEPHTIDEK", 2, 0.5},
        {"RPEPTIDER", 2, 0.0}, {"RRRK", 3, 0.0}, {"PEPTIDE", 0, 0.0}};
    for (const auto& [text, charge, mobility] : cases)
      EXPECT_DOUBLE_EQ(QuenarPeptideSites(AASequence::fromString(text)).protonMobility(charge), mobility) << text;
  }
}
