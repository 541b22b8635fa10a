// The search engine: planted spectra found among candidates of the same mass, fixed
// modifications, score directions and spectra it cannot search.
#include "support/PlantedSpectra.h"

#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>
#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  // The model is passed by address, so callers must keep it alive as long as the engine. E-value
  // scoring is switched off first and the changes are merged afterwards, which lets a test switch
  // it on again.
  FragPredictorSearch engine(const QuenarModel& model, const Param& changes = Param())
  {
    FragPredictorSearch search;
    search.setModel(&model);
    Param parameters = search.getParameters();
    parameters.setValue("use_evalue_scoring", 0);
    parameters.update(changes);
    search.setParameters(parameters);
    return search;
  }

  // Gives the spectrum the m/z that the sequence has at this charge. The search compares it with
  // the candidates' masses, so it must come from the modified sequence if the peptide is modified.
  void setPrecursor(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge)
  {
    Precursor precursor;
    precursor.setMZ(sequence.getMZ(int(charge)));
    spectrum.setPrecursors({precursor});
    spectrum.setMSLevel(2);
  }

  /// The sequence and `count` shuffles of its residues before the C-terminal one: the same
  /// mass, other fragments.
  std::map<String, unsigned int> sameMassCandidates(const String& text, unsigned int charge, size_t count, std::mt19937& rng)
  {
    // The map is keyed by sequence, so a shuffle that repeats an earlier one adds nothing. The
    // shuffling works on single characters: the text must be non-empty and hold plain residue
    // letters without modifications.
    std::map<String, unsigned int> candidates{{text, charge}};
    std::string body = text.substr(0, text.size() - 1);
    // Stops at count + 1 entries, the original included. The limit on attempts is needed for short
    // sequences: WDPK has only six orders, so asking for 20 shuffles would never end without it.
    for (size_t attempt = 0; candidates.size() <= count && attempt < 100 * count; ++attempt)
    {
      std::shuffle(body.begin(), body.end(), rng);
      candidates.emplace(body + text.back(), charge);
    }
    return candidates;
  }

  TEST(FragPredictorSearch, FindsPlantedPeptidesAmongShufflesOfTheSameMassAtEachCharge)
  {
    const QuenarModel model;
    const FragPredictorSearch search = engine(model);
    for (int charge : {1, 2, 3})
    {
      tt::PlantedRule rule;
      rule.charge = charge;
      // A fixed seed makes the run repeatable. The generator is shared by all records of one
      // charge, so each record continues the sequence of random numbers.
      std::mt19937 rng(11);
      size_t found = 0;
      const auto records = tt::plantedRecords(40, rule);
      for (const auto& record : records)
      {
        MSSpectrum<RichPeak1D> spectrum = record.spectrum;
        setPrecursor(spectrum, record.sequence, record.charge);
        PeptideIdentification identification;
        search.getIdentification(sameMassCandidates(record.sequence.toString(), record.charge, 20, rng), identification,
                                 spectrum);
        // Fatal, because front() on an empty list of hits is undefined.
        ASSERT_FALSE(identification.getHits().empty());
        found += identification.getHits().front().getSequence() == record.sequence;
      }
      // Allows two misses in 40, since a shuffle can share many fragments with the true sequence.
      EXPECT_GE(found, 38u) << "charge " << charge;
    }
  }

  TEST(FragPredictorSearch, AppliesFixedModificationsToCandidatesAndTheirPrecursorMass)
  {
    const QuenarModel model;
    AASequence modified = AASequence::fromString("DLGECPAVFQR");
    // Positions count from 0, so 4 is the cysteine in DLGECPAVFQR.
    modified.setModification(4, "Carbamidomethyl");
    std::mt19937 rng(3);
    MSSpectrum<RichPeak1D> spectrum = tt::plantedSpectrum(modified, tt::PlantedRule(), rng);
    setPrecursor(spectrum, modified, 2);
    // All three have the same composition, so the precursor mass cannot tell them apart and only
    // the fragments decide. The candidates are given unmodified.
    const std::map<String, unsigned int> candidates{{"DLGECPAVFQR", 2}, {"LDGECPAVFQR", 2}, {"DLGEPCAVFQR", 2}};

    PeptideIdentification with_fixed;
    Param fixed;
    fixed.setValue("fixed_modifications", "57.021464@C");
    engine(model, fixed).getIdentification(candidates, with_fixed, spectrum);
    ASSERT_EQ(with_fixed.getHits().size(), 3u);
    // The hit carries the modification although the candidate text did not: the engine adds it
    // before scoring and reports it.
    EXPECT_EQ(with_fixed.getHits().front().getSequence(), modified);

    // Unmodified, every candidate is 57 Da lighter than the precursor.
    PeptideIdentification without;
    engine(model).getIdentification(candidates, without, spectrum);
    EXPECT_TRUE(without.getHits().empty());
  }

  TEST(FragPredictorSearch, ScoreDirectionFollowsTheScoresWritten)
  {
    const QuenarModel model;
    std::mt19937 rng(5);
    const auto record = tt::plantedRecords(1).front();
    MSSpectrum<RichPeak1D> spectrum = record.spectrum;
    setPrecursor(spectrum, record.sequence, record.charge);
    const auto candidates = sameMassCandidates(record.sequence.toString(), record.charge, 30, rng);

    PeptideIdentification own;
    engine(model).getIdentification(candidates, own, spectrum);
    EXPECT_EQ(own.getScoreType(), "Quenar");
    EXPECT_TRUE(own.isHigherScoreBetter());
    // Hits are ordered best first. Together with the opposite comparison for E-values below, this
    // ties the order of the hits to the declared direction.
    EXPECT_GE(own.getHits().front().getScore(), own.getHits().back().getScore());

    Param evalues;
    evalues.setValue("use_evalue_scoring", 1);
    PeptideIdentification rescored;
    engine(model, evalues).getIdentification(candidates, rescored, spectrum);
    EXPECT_EQ(rescored.getScoreType(), "E-value");
    EXPECT_FALSE(rescored.isHigherScoreBetter());
    EXPECT_LE(rescored.getHits().front().getScore(), rescored.getHits().back().getScore());
    // Turning scores into E-values changes the scale and the direction but must not change which
    // candidate wins.
    EXPECT_EQ(rescored.getHits().front().getSequence(), own.getHits().front().getSequence());
  }

  TEST(FragPredictorSearch, KeepsTheBestPreScoredCandidatesForTheModel)
  {
    const QuenarModel model;
    std::mt19937 rng(9);
    const auto record = tt::plantedRecords(1).front();
    MSSpectrum<RichPeak1D> spectrum = record.spectrum;
    setPrecursor(spectrum, record.sequence, record.charge);
    Param few;
    // Far fewer than the 41 candidates the helper aims for, so the pre-score has to cut the list
    // and the true sequence has to survive that cut to be ranked first.
    few.setValue("max_candidates", 5);
    PeptideIdentification identification;
    engine(model, few).getIdentification(sameMassCandidates(record.sequence.toString(), 2, 40, rng), identification,
                                         spectrum);
    ASSERT_EQ(identification.getHits().size(), 5u);
    EXPECT_EQ(identification.getHits().front().getSequence(), record.sequence);
  }

  TEST(FragPredictorSearch, ChanceScoresCountEachShuffleOnce)
  {
    // WDPK has five shuffles besides itself (the orders of WDP before the K): those are its
    // chance matches, not 500 repeats of them, so even its own spectrum gives it no E-value
    // below 1 in 6.
    const QuenarModel model;
    const AASequence sequence = AASequence::fromString("WDPK");
    tt::PlantedRule rule;
    rule.cutoff = 100.0;
    std::mt19937 rng(4);
    MSSpectrum<RichPeak1D> spectrum = tt::plantedSpectrum(sequence, rule, rng);
    setPrecursor(spectrum, sequence, 2);
    Param evalues;
    evalues.setValue("use_evalue_scoring", 1);
    PeptideIdentification identification;
    // The true sequence is the only candidate, so the chance matches have to come from shuffles
    // that the engine makes itself.
    engine(model, evalues).getIdentification({{"WDPK", 2}}, identification, spectrum);
    ASSERT_EQ(identification.getHits().size(), 1u);
    EXPECT_GE(identification.getHits().front().getScore(), 1.0 / 6.0);
  }

  TEST(FragPredictorSearch, SpectraItCannotSearchGetNoHits)
  {
    const QuenarModel model;
    const FragPredictorSearch search = engine(model);
    const auto record = tt::plantedRecords(1).front();
    const std::map<String, unsigned int> candidates{{record.sequence.toString(), 2}};

    PeptideIdentification no_precursor;
    // An old hit is put in beforehand, so the check below shows that the search clears earlier
    // results and does not just add none.
    no_precursor.insertHit(PeptideHit(1.0, 1, 2, record.sequence));
    // The record's own spectrum is used without setPrecursor, so there is no mass to select
    // candidates by.
    search.getIdentification(candidates, no_precursor, record.spectrum);
    EXPECT_TRUE(no_precursor.getHits().empty());

    MSSpectrum<RichPeak1D> no_peaks;
    setPrecursor(no_peaks, record.sequence, 2);
    PeptideIdentification empty;
    search.getIdentification(candidates, empty, no_peaks);
    EXPECT_TRUE(empty.getHits().empty());

    FragPredictorSearch without_model;
    // The spectrum has no peaks either, yet this must throw and not return without hits: a missing
    // model is an error in the setup, not a property of the spectrum.
    EXPECT_THROW(without_model.getIdentification(candidates, empty, no_peaks), Exception::IllegalArgument);
  }
}
