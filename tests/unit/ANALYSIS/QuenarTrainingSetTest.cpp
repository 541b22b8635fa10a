// Training-set assembly: attaching identifications to spectra, the record filters, one record
// per peptide and charge, and the charges of synthesis.
#include "support/PlantedSpectra.h"

#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>
#include <Tarvex/FORMAT/FileHandler.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MSPFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <support/TempDirectory.h>

#include <gtest/gtest.h>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  // A precursor m/z of 0 stands for a spectrum without any precursor, which is not the same as one
  // whose precursor has m/z 0.
  MSSpectrum<RichPeak1D> spectrumAt(double rt, double precursor_mz, float intensity = 1.0f)
  {
    MSSpectrum<RichPeak1D> spectrum;
    spectrum.setRT(rt);
    spectrum.setMSLevel(2);
    if (precursor_mz > 0.0)
    {
      Precursor precursor;
      precursor.setMZ(precursor_mz);
      spectrum.setPrecursors({precursor});
    }
    spectrum.push_back(RichPeak1D(400.0, intensity));
    return spectrum;
  }

  PeptideIdentification identification(const String& sequence, int charge, double score, double rt, double mz)
  {
    PeptideIdentification id;
    // NaN as the retention time leaves it unset, which is how the tests make an identification
    // that cannot be placed in time.
    if (!std::isnan(rt)) id.setRT(rt);
    id.setMZ(mz);
    id.insertHit(PeptideHit(score, 1, charge, AASequence::fromString(sequence)));
    return id;
  }

  std::vector<String> attachedSequences(const MSSpectrum<RichPeak1D>& spectrum)
  {
    std::vector<String> sequences;
    // Reads the first hit without a check, so each identification attached to the spectrum must
    // have at least one.
    for (const auto& id : spectrum.getPeptideIdentifications()) sequences.push_back(id.getHits()[0].getSequence().toString());
    return sequences;
  }

  TEST(QuenarTrainingSet, IdentificationsAttachByRetentionTimeWindowAndPrecursor)
  {
    IDMapper mapper;
    // The windows of the spectra at 100 and 103 overlap, so an identification between 98 and 105
    // could belong to either. The ones below sit on the edges: 95 is 8 away from 103 and can only
    // go to the first spectrum, while 105 is 2 away from 103 and goes to the second.
    mapper.setRTTolerance(5.0);
    RichPeakMap experiment;
    experiment.addSpectrum(spectrumAt(100.0, 500.0));
    experiment.addSpectrum(spectrumAt(103.0, 500.0));
    experiment.addSpectrum(spectrumAt(200.0, 0.0));  // no precursor
    experiment.addSpectrum(spectrumAt(300.0, 700.0));
    const std::vector<PeptideIdentification> ids = {
        identification("AAAK", 2, 1.0, 95.0, 500.0),   // exactly the tolerance below 100: taken
        identification("CCCK", 2, 1.0, 105.0, 500.0),  // exactly the tolerance above 100: not taken there, but at 103
        identification("DDDK", 2, 1.0, 200.0, 500.0),  // its spectrum has no precursor
        identification("EEEK", 2, 1.0, 300.0, 700.5),  // m/z off by 714 ppm
        identification("FFFK", 2, 1.0, 500.0, 500.0),  // far from every spectrum
        identification("GGGK", 2, 1.0, NAN, 500.0),    // no retention time
        PeptideIdentification()};                      // empty
    std::vector<ProteinIdentification> proteins(1);
    proteins[0].setIdentifier("run");

    // The summary goes to standard output. GoogleTest allows one capture at a time, so this one
    // has to be fetched before the next one starts.
    testing::internal::CaptureStdout();
    mapIdentificationsToSpectra(mapper, experiment, ids, proteins);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(attachedSequences(experiment[0]), (std::vector<String>{"AAAK"}));
    EXPECT_EQ(attachedSequences(experiment[1]), (std::vector<String>{"CCCK"}));
    EXPECT_TRUE(experiment[2].getPeptideIdentifications().empty());
    EXPECT_TRUE(experiment[3].getPeptideIdentifications().empty());
    ASSERT_EQ(experiment.getProteinIdentifications().size(), 1u);
    // The seven identifications split into 2 assigned and 5 unassigned; the empty one is among the
    // 5 and is counted once more on its own line.
    EXPECT_EQ(log, "Peptides assigned to a precursor: 2\n             Unassigned peptides: 5\n"
                   "       Unmapped (empty) peptides: 1\n");

    // Nothing to map: no proteins added, nothing logged.
    RichPeakMap untouched;
    untouched.addSpectrum(spectrumAt(100.0, 500.0));
    testing::internal::CaptureStdout();
    mapIdentificationsToSpectra(mapper, untouched, {}, proteins);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(untouched.getProteinIdentifications().empty());
  }

  TEST(QuenarTrainingSet, MapperMatchTest)
  {
    // No parameter is set here, so the cases below also pin the mapper's defaults: a change of the
    // default tolerances fails this test.
    IDMapper mapper;
    struct Case
    {
      const char* what;
      double rt_distance, id_mz, spectrum_mz;
      bool match;
    };
    // At m/z 500 a difference of 0.01 is 20 ppm and still matches, while 0.0105 is 21 ppm and does
    // not. NaN compares false with every number, so a test written as "reject if the difference is
    // too large" would let the last case through.
    const std::vector<Case> cases = {{"same", 0.0, 500.0, 500.0, true},
                                     {"20 ppm", 0.0, 500.01, 500.0, true},
                                     {"21 ppm", 0.0, 500.0105, 500.0, false},
                                     {"RT beyond the tolerance", 5.1, 500.0, 500.0, false},
                                     {"not a number", 0.0, NAN, 500.0, false}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(mapper.isMatch_(c.rt_distance, c.id_mz, c.spectrum_mz), c.match);
    }
    // The tolerance is read in the unit of mz_measure, so both are changed together. The
    // difference of 500.5 and 500 is exactly 0.5 in binary, which makes the inclusive limit
    // testable without rounding.
    Param da(mapper.getParameters());
    da.setValue("mz_measure", "Da");
    da.setValue("mz_tolerance", 0.5);
    mapper.setParameters(da);
    EXPECT_TRUE(mapper.isMatch_(0.0, 500.5, 500.0));
    EXPECT_FALSE(mapper.isMatch_(0.0, 500.6, 500.0));
  }

  TEST(QuenarTrainingSet, StrongestSpectrumPerSequenceAndCharge)
  {
    // The tag is stored as the retention time, so the record that survives can be told from others
    // of the same sequence and charge.
    auto record = [](const char* sequence, int charge, std::vector<float> intensities, int tag) {
      QuenarCrossValidation::Peptide peptide;
      peptide.sequence = AASequence::fromString(sequence);
      peptide.charge = charge;
      // The size is read before the peak is added, so the peaks lie at 300, 301 and so on.
      for (float intensity : intensities) peptide.spectrum.push_back(RichPeak1D(300.0 + peptide.spectrum.size(), intensity));
      peptide.spectrum.setRT(tag);
      return peptide;
    };
    // The sum of the intensities decides, not the number of peaks: 1 + 2 = 3 loses to a single
    // peak of 4, and 1 + 1 = 2 only ties with a single peak of 2.
    std::vector<QuenarCrossValidation::Peptide> records = {
        record("PEPTIDER", 2, {1.0f, 2.0f}, 1), record("PEPTIDER", 2, {4.0f}, 2),       // larger total wins
        record("AAAAK", 3, {2.0f}, 3),          record("AAAAK", 3, {1.0f, 1.0f}, 4),    // equal totals: the first
        record("AAAAK", 2, {}, 5),              record("AAAAK", 2, {}, 6),              // no peaks: the first
        record("PEPTIDER", 1, {1.0f}, 7)};
    keepStrongestSpectrumPerPeptide(records);
    std::vector<std::pair<int, int>> kept;  // (charge, tag)
    for (const auto& r : records) kept.emplace_back(r.charge, static_cast<int>(r.spectrum.getRT()));
    // The seven records shrink to four, ordered by sequence and then charge, not by input:
    // AAAAK/2, AAAAK/3, PEPTIDER/1, PEPTIDER/2.
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{2, 5}, {3, 3}, {1, 7}, {2, 2}}));
  }

  TEST(QuenarTrainingSet, SynthesisChargesIncludeTheMaximum)
  {
    // A first argument other than 0 is the one charge to use, even where it lies outside the range
    // of the other two, as 2 does for 3 to 4. With 0 the whole range counts, both ends included,
    // and a minimum above the maximum gives no charges.
    EXPECT_EQ(synthesisCharges(2, 3, 4), (std::vector<int>{2}));
    EXPECT_EQ(synthesisCharges(0, 2, 2), (std::vector<int>{2}));
    EXPECT_EQ(synthesisCharges(0, 1, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(synthesisCharges(0, 3, 2).empty());
  }

  /// A library of planted spectra named by sequence and charge.
  String writeLibrary(const tt::TempDirectory& directory, const std::vector<std::pair<const char*, int>>& entries)
  {
    RichPeakMap library;
    std::mt19937 rng(3);
    for (const auto& [sequence, charge] : entries)
    {
      auto spectrum = tt::plantedSpectrum(AASequence::fromString(sequence), tt::PlantedRule(), rng);
      spectrum.setMSLevel(2);
      // Sequence and charge reach the library through this hit; the planted peaks alone do not
      // name the peptide.
      PeptideIdentification id;
      id.insertHit(PeptideHit(0.0, 1, charge, AASequence::fromString(sequence)));
      spectrum.getPeptideIdentifications().push_back(id);
      library.addSpectrum(spectrum);
    }
    const String path = directory.file("library.msp");
    MSPFile().store(path, library);
    return path;
  }

  TEST(QuenarTrainingSet, PeptidesWithoutAMassAreLeftOutWithAMessage)
  {
    // The library is written as text because the case needs an entry that MSPFile would not store.
    tt::TempDirectory directory;
    // a library may name X where it gives the precursor (our own writer leaves such hits out)
    const String path = directory.write("x.msp", "Name: PEPXK/2\nComment: Parent=300.5\nNum peaks: 1\n100 1\n\n"
                                                 "Name: PEPTIDEK/2\nComment: Parent=465.7\nNum peaks: 1\n100 1\n");
    QuenarTrainingOptions options;
    options.in = {path};
    std::vector<String> log;
    options.log = [&](const String& text) { log.push_back(text); };
    QuenarTrainingSet set;
    // A peptide without a mass is dropped on its own: the status stays OK and the entry after it
    // is still read.
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    ASSERT_EQ(set.records.size(), 1u);
    EXPECT_EQ(set.records[0].sequence.toString(), "PEPTIDEK");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The peptide 'PEPXK' of the spectrum 'index=0' holds a residue without a mass (X) and is left out "
                        "of the training set."),
              log.end());
  }

  TEST(QuenarTrainingSet, LibraryRecordsPassTheModelAndOptionFilters)
  {
    tt::TempDirectory directory;
    QuenarTrainingOptions options;
    options.in = {writeLibrary(directory, {{"PEPTIDEKR", 2},      // as long as visible_model_depth
                                           {"PEPTIDEKRK", 2},     // longer
                                           {"SAMPLER", 0},        // below min_charge
                                           {"SAMPLERK", 4},       // max_charge itself
                                           {"SAMPLEKR", 5},       // above max_charge
                                           {"PEPC(Carbamidomethyl)TIDEK", 2},
                                           {"PEPCTIDEK", 2}})};  // lacks the fixed modification
    // The limit is inclusive: PEPTIDEKR has 9 residues and stays, PEPTIDEKRK has 10 and goes. The
    // modified PEPCTIDEK also counts 9, since a modification adds no length.
    options.model_parameters.setValue("visible_model_depth", 9);
    options.model_parameters.setValue("fixed_modifications", StringList{"Carbamidomethyl (C)"});
    options.max_charge = 4;
    std::vector<String> debug;
    options.debug = [&](const String& text, int) { debug.push_back(text); };

    QuenarTrainingSet set;
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    std::vector<String> kept;
    for (const auto& record : set.records) kept.push_back(record.sequence.toString() + "/" + String(record.charge));
    // The records come out sorted by sequence, not in the order of the library, where PEPTIDEKR
    // stands first.
    EXPECT_EQ(kept, (std::vector<String>{"PEPC(Carbamidomethyl)TIDEK/2", "PEPTIDEKR/2", "SAMPLERK/4"}));
    ASSERT_EQ(set.peptide_ids.size(), 1u);
    // The identifications are kept as they were read, one list per input file, so all seven are
    // here although only three passed the filters.
    EXPECT_EQ(set.peptide_ids[0].size(), 7u);
    EXPECT_EQ(set.records[0].hits.size(), 1u);
    EXPECT_EQ(set.parameters.getValue("visible_model_depth").toInt(), 9);
    EXPECT_NE(std::find(debug.begin(), debug.end(),
                        "File type of parameter 'in' estimated as '" + FileTypes::typeToName(FileTypes::MSP) + "'"),
              debug.end());
    // Reads the last message, so any debug output added after this count would fail the test.
    EXPECT_EQ(debug.back(), "Number of (unique) peptides for training: 3");

    // A stored model replaces the subsection: its visible_model_depth of 8 keeps SAMPLERK alone.
    QuenarModel stored;
    // The options still ask for a depth of 9, so a single record shows that the stored value was
    // used. The two peptides of 9 residues drop out, and SAMPLEKR has 8 but still exceeds
    // max_charge.
    Param parameters(stored.getParameters());
    parameters.setValue("visible_model_depth", 8);
    parameters.setValue("fixed_modifications", StringList{"Carbamidomethyl (C)"});
    stored.setParameters(parameters);
    options.model_file = directory.file("stored.model");
    stored.writeToFile(options.model_file);
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    // The same set was filled with three records before, so a size of 1 also shows that a call
    // replaces the earlier records instead of adding to them.
    EXPECT_EQ(set.records.size(), 1u);
  }

  TEST(QuenarTrainingSet, SpectraAndIdentificationFilesTogether)
  {
    tt::TempDirectory directory;
    RichPeakMap run;
    std::mt19937 rng(5);
    const std::vector<const char*> sequences = {"PEPTIDEK", "SAMPLERK", "GALVPDAK", "DAGLPNVK"};
    std::vector<PeptideIdentification> ids;
    for (size_t i = 0; i < sequences.size(); ++i)
    {
      const AASequence sequence = AASequence::fromString(sequences[i]);
      auto spectrum = tt::plantedSpectrum(sequence, tt::PlantedRule(), rng);
      // The spectra lie 60 apart, far more than the mapper's tolerance, so an identification can
      // match only the spectrum it was made for.
      spectrum.setRT(60.0 * (i + 1));
      spectrum.setMSLevel(2);
      spectrum.setNativeID("scan=" + String(static_cast<unsigned long>(i + 1)));
      Precursor precursor;
      // The identification below takes over this m/z and retention time, so the mapping cannot
      // fail and a missing record can only come from the score filter.
      precursor.setMZ(sequence.getMZ(2));
      spectrum.setPrecursors({precursor});
      run.addSpectrum(spectrum);
      // Scores at the threshold pass in either direction; 2 and 3 miss it.
      const bool higher_better = i % 2 == 0;
      // The even entries are better when higher, the odd ones when lower: 10 passes for the first
      // two, 9 is too low for the third and 11 too high for the fourth.
      auto id = identification(sequences[i], 2, i < 2 ? 10.0 : (higher_better ? 9.0 : 11.0), spectrum.getRT(), precursor.getMZ());
      id.setHigherScoreBetter(higher_better);
      ids.push_back(id);
    }
    QuenarTrainingOptions options;
    options.in = {directory.file("run.mzML")};
    options.id_in = {directory.file("run.idXML")};
    // The map is moved into the conversion, so run must not be used after this line.
    MzMLFile().store(options.in[0], withPeakType<Peak1D>(std::move(run)));
    IdXMLFile().store(options.id_in[0], {ProteinIdentification()}, ids);
    options.log_type = ProgressLogger::NONE;
    options.log = [](const String&) {};
    options.score_filtering = true;
    options.score_threshold = 10.0;

    QuenarTrainingSet set;
    // The mapping reports its counts on standard output; they are captured here and dropped, as
    // this test does not check them.
    testing::internal::CaptureStdout();
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(set.records.size(), 2u);
    EXPECT_EQ(set.records[0].sequence.toString(), "PEPTIDEK");
    EXPECT_EQ(set.records[1].sequence.toString(), "SAMPLERK");
    // The record's spectrum carries the identification that was mapped to it, not just its peaks.
    EXPECT_EQ(set.records[0].spectrum.getPeptideIdentifications().size(), 1u);
    // Without the filter the threshold of 10 is still set but has no effect, so all four peptides
    // are kept.
    options.score_filtering = false;
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    EXPECT_EQ(set.records.size(), 4u);

    // Spectra without identification files: nothing to train on.
    QuenarTrainingOptions spectra_only = options;
    // Works on a copy, because the last case below still needs the identification file in options.
    spectra_only.id_in.clear();
    ASSERT_EQ(buildTrainingPeptides(spectra_only, set), QuenarTrainingStatus::OK);
    EXPECT_TRUE(set.records.empty());
    // The spectra are loaded and handed back even though no record can be made from them.
    ASSERT_EQ(set.experiments.size(), 1u);
    EXPECT_EQ(set.experiments[0].size(), 4u);

    // Unequal file counts: the message, the status and nothing else.
    std::vector<String> logged;
    options.log = [&](const String& text) { logged.push_back(text); };
    // The same file named twice is enough: the counts are compared, one spectrum file against two
    // identification files.
    options.id_in.push_back(options.id_in[0]);
    EXPECT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::UNEQUAL_FILE_COUNTS);
    EXPECT_TRUE(set.records.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "If in parameter contains mzML files and id_in contains idXML files, the number should be equal "
                         "to allow mapping of the identification to the spectra");
  }
}
