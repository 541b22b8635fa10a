// The grid search of FragPredictorValidate and the library synthesis of FragPredictorSynth.
#include "FragPredictorSynthAlgorithm.h"
#include "FragPredictorValidateAlgorithm.h"

#include "support/PlantedSpectra.h"
#include "support/TempDirectory.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MSPFile.h>

#include <gtest/gtest.h>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  using Option = QuenarCrossValidation::Option;

  /// The grid with only `enabled` searched.
  Param gridWith(std::initializer_list<const char*> enabled)
  {
    Param grid = FragPredictorValidateAlgorithm::gridSearchDefaults();
    // The loop runs over a copy, because setValue changes the very grid whose entries are being
    // visited.
    for (const Param::ParamEntry& entry : Param(grid))
      if (entry.name.hasPrefix("grid_search_")) grid.setValue(entry.name, "false");
    for (const char* name : enabled) grid.setValue(String("grid_search_") + name, "true");
    return grid;
  }

  TEST(FragPredictorValidate, GridInSearchOrderWithItsKinds)
  {
    const auto entries = FragPredictorValidateAlgorithm::enabledGrid(FragPredictorValidateAlgorithm::gridSearchDefaults());
    std::vector<String> names;
    for (const auto& entry : entries) names.push_back(entry.parameter);
    // Comparing the vectors pins the order as well as the names, since the search takes the
    // parameters in this order.
    const std::vector<String> expected = {"lower_mz", "charge_remote_threshold", "charge_directed_threshold",
                                          "min_enhancement_factor", "min_y_ion_intensity", "min_b_ion_intensity",
                                          "min_a_ion_intensity", "min_b_loss_intensity", "min_y_loss_intensity",
                                          "side_chain_activation", "max_isotope", "max_fragment_charge",
                                          "max_fragment_charge_training", "model_depth"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(entries.front().option.type, Option::DOUBLE);
    EXPECT_DOUBLE_EQ(entries.front().option.stepsize, 20.0);
    // Index 10 is max_isotope, an integer parameter; type, step and upper end must come through as
    // such.
    EXPECT_EQ(entries[10].option.type, Option::INT);
    EXPECT_DOUBLE_EQ(entries[10].option.stepsize, 1.0);
    EXPECT_DOUBLE_EQ(entries[10].option.max, 4.0);

    // A grid with everything switched off is valid and empty, not an error.
    EXPECT_TRUE(FragPredictorValidateAlgorithm::enabledGrid(gridWith({})).empty());
  }

  TEST(FragPredictorValidate, UnusableGridsAreRefusedNamingTheParameter)
  {
    struct Case
    {
      const char* parameter;
      const char* key;
      DataValue value;
    };
    // Each row spoils one value in the range of a single parameter. A step of 0 or below would
    // never get from the lower end to the upper one; the rows cover real and integer parameters.
    const std::vector<Case> cases = {{"lower_mz", "lower_mz_step_size", 0.0},
                                     {"side_chain_activation", "side_chain_activation_step_size", -0.05},
                                     {"max_isotope", "max_isotope_step_size", 0},
                                     {"min_a_ion_intensity", "min_a_ion_intensity_min", 0.9},
                                     {"max_fragment_charge", "max_fragment_charge_max", 9}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.key);
      // Only the parameter under test is enabled, so the refusal can come from no other range.
      Param grid = gridWith({c.parameter});
      grid.setValue(c.key, c.value);
      try
      {
        FragPredictorValidateAlgorithm::enabledGrid(grid);
        ADD_FAILURE() << "accepted";
      }
      catch (const Exception::InvalidParameter& e)
      {
        // The message must quote the parameter, not just the key that was changed.
        EXPECT_NE(String(e.what()).find(String("'") + c.parameter + "'"), std::string::npos) << e.what();
      }
      // the same range of a disabled parameter is never read
      grid.setValue(String("grid_search_") + c.parameter, "false");
      EXPECT_NO_THROW(FragPredictorValidateAlgorithm::enabledGrid(grid));
    }
  }

  TEST(FragPredictorValidate, RepeatedSearchFindsThePlantedValues)
  {
    // Planted spectra: nothing below m/z 300, two isotope peaks per ion.
    const auto records = tt::plantedRecords(30);
    Param grid = gridWith({"lower_mz", "max_isotope"});
    // The grid is 200, 250, 300, 350, 400. The planted limit of 300 lies in its middle, so a
    // search that stuck to either end would be noticed.
    grid.setValue("lower_mz_min", 200.0);
    grid.setValue("lower_mz_max", 400.0);
    grid.setValue("lower_mz_step_size", 50.0);
    QuenarCrossValidation validation;
    QuenarModel model;
    // The search starts from the model's own parameters and writes the best values back into this
    // object.
    Param optimal = model.getParameters();
    std::vector<String> lines;
    FragPredictorValidateAlgorithm::runGridSearch(grid, validation, model, records, optimal,
                                                  [&](const String& text, unsigned) { lines.push_back(text); });
    EXPECT_DOUBLE_EQ(optimal.getValue("lower_mz").toDouble(), 300.0);
    EXPECT_EQ(optimal.getValue("max_isotope").toInt(), 2);
    // Both parameters are searched again in the second repeat, in the same order, now starting
    // from the values found in the first.
    const std::vector<String> expected = {"Repeat 1 of 2", "Optimizing parameter 'lower_mz'", "Optimizing parameter 'max_isotope'",
                                          "Repeat 2 of 2", "Optimizing parameter 'lower_mz'", "Optimizing parameter 'max_isotope'"};
    EXPECT_EQ(lines, expected);
    // the model holds the values the last parameter was judged from
    EXPECT_DOUBLE_EQ(model.getParameters().getValue("lower_mz").toDouble(), 300.0);
  }

  PeptideIdentification identification(const String& sequence, int charge, double score)
  {
    PeptideIdentification id;
    PeptideHit hit;
    hit.setSequence(AASequence::fromString(sequence));
    hit.setCharge(charge);
    hit.setScore(score);
    id.setHits({hit});
    return id;
  }

  // A hit with a positive charge gets one spectrum at that charge, whatever the range. Charge 0
  // means that none is given, and the hit gets one spectrum for each charge of the range.
  TEST(FragPredictorSynth, OneSpectrumPerHitChargeOrPerChargeOfTheRange)
  {
    const QuenarModel model;
    // The identification without hits is passed over silently. The last three sequences are left
    // out with a warning each: a negative charge, a charge above 100, and a residue X that has no
    // mass.
    const std::vector<std::vector<PeptideIdentification>> ids = {
        {identification("PEPTIDEK", 2, 1.0), PeptideIdentification(), identification("SAMPLER", 0, 2.0)},
        {identification("DFPIANGER", 0, 3.0), identification("LLDEK", -2, 4.0), identification("VTSEPLK", 101, 5.0),
         identification("PEPXK", 2, 6.0)}};
    std::vector<String> warnings;
    auto warn = [&](const String& text) { warnings.push_back(text); };

    struct Case
    {
      int min_charge, max_charge;
      std::vector<std::pair<String, int>> expected;
    };
    // The range 3 to 1 is empty: hits of charge 0 vanish, while PEPTIDEK keeps its own charge 2.
    // The range 99 to 1000 ends at 100, so SAMPLER gets two spectra and not 902.
    const std::vector<Case> cases = {
        {2, 2, {{"PEPTIDEK", 2}, {"SAMPLER", 2}, {"DFPIANGER", 2}}},
        {1, 3, {{"PEPTIDEK", 2}, {"SAMPLER", 1}, {"SAMPLER", 2}, {"SAMPLER", 3}, {"DFPIANGER", 1}, {"DFPIANGER", 2}, {"DFPIANGER", 3}}},
        {3, 1, {{"PEPTIDEK", 2}}},
        // no charge beyond what an MSP library holds
        {99, 1000, {{"PEPTIDEK", 2}, {"SAMPLER", 99}, {"SAMPLER", 100}, {"DFPIANGER", 99}, {"DFPIANGER", 100}}},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.min_charge);
      warnings.clear();
      const RichPeakMap library = FragPredictorSynthAlgorithm::synthesizeLibrary(model, ids, c.min_charge, c.max_charge, warn);
      ASSERT_EQ(library.size(), c.expected.size());
      for (size_t i = 0; i < library.size(); ++i)
      {
        const auto& hit = library[i].getPeptideIdentifications().at(0).getHits().at(0);
        EXPECT_EQ(hit.getSequence().toString(), c.expected[i].first);
        EXPECT_EQ(hit.getCharge(), c.expected[i].second);
        // The reference is the model's direct prediction for the same sequence and charge; the
        // library must match it in number of peaks and in precursor m/z.
        RichPeakMap::SpectrumType predicted;
        model.getSpectrum(predicted, hit.getSequence(), static_cast<unsigned>(hit.getCharge()));
        ASSERT_EQ(library[i].size(), predicted.size());
        EXPECT_DOUBLE_EQ(library[i].getPrecursors().at(0).getMZ(), predicted.getPrecursors().at(0).getMZ());
      }
      // The same three warnings come in each case, in input order, since they depend on the hits
      // and not on the charge range.
      ASSERT_EQ(warnings.size(), 3u);
      EXPECT_NE(warnings[0].find("LLDEK"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[1].find("'VTSEPLK' of charge 101"), std::string::npos) << warnings[1];
      EXPECT_NE(warnings[2].find("'PEPXK': it holds a residue without a mass"), std::string::npos) << warnings[2];
    }
  }

  TEST(FragPredictorSynth, StoredLibraryLoadsAsThePredictedSpectra)
  {
    QuenarModel model;
    Param parameters = model.getParameters();
    // Two isotope peaks per ion put more than the monoisotopic peaks through the file.
    parameters.setValue("max_isotope", 2);
    model.setParameters(parameters);
    for (const auto& record : tt::plantedRecords(10)) model.train(record.spectrum, record.sequence, 2);
    // The second peptide has modifications and no charge, so the file must carry both the modified
    // sequence and the charges taken from the range.
    const std::vector<std::vector<PeptideIdentification>> ids = {
        {identification("PEPTIDEK", 2, 1.0), identification("C(Carbamidomethyl)DM(Oxidation)PEKR", 0, 2.0)}};
    const RichPeakMap library = FragPredictorSynthAlgorithm::synthesizeLibrary(model, ids, 1, 3, [](const String&) {});
    // One spectrum for PEPTIDEK at charge 2 and three for the other peptide at charges 1 to 3.
    ASSERT_EQ(library.size(), 4u);

    tt::TempDirectory directory;
    const String file = directory.file("library.msp");
    MSPFile().store(file, library);
    RichPeakMap loaded;
    std::vector<PeptideIdentification> loaded_ids;
    MSPFile().load(file, loaded_ids, loaded);
    ASSERT_EQ(loaded.size(), library.size());
    for (size_t i = 0; i < loaded.size(); ++i)
    {
      SCOPED_TRACE(i);
      const PeptideHit& hit = loaded_ids.at(i).getHits().at(0);
      const PeptideHit& written = library[i].getPeptideIdentifications()[0].getHits()[0];
      EXPECT_EQ(hit.getSequence(), written.getSequence());
      EXPECT_EQ(hit.getCharge(), written.getCharge());
      RichPeakMap::SpectrumType predicted;
      // The prediction is repeated from the sequence and charge that were read back, which ties
      // the loaded peaks to the loaded identification.
      model.getSpectrum(predicted, hit.getSequence(), static_cast<unsigned>(hit.getCharge()));
      ASSERT_EQ(loaded[i].size(), predicted.size());
      for (size_t k = 0; k < predicted.size(); ++k)
      {
        // Exact comparison on purpose: the text file must hold enough digits for m/z and intensity
        // to return unchanged. Only the precursor below is allowed a rounding difference in the
        // last places.
        EXPECT_EQ(loaded[i][k].getMZ(), predicted[k].getMZ());
        EXPECT_EQ(loaded[i][k].getIntensity(), predicted[k].getIntensity());
        EXPECT_EQ(loaded[i][k].getMetaValue(MSPFile::PEAK_ANNOTATION), predicted[k].getMetaValue(MSPFile::PEAK_ANNOTATION));
      }
      EXPECT_DOUBLE_EQ(loaded[i].getPrecursors().at(0).getMZ(), predicted.getPrecursors().at(0).getMZ());
    }
  }
}
