// The fragmentation model: what training learns from planted spectra, predictions and their
// parameters, the cosine, and the model file.
#include "support/PlantedSpectra.h"
#include "support/SharedFiles.h"

#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MSPFile.h>
#include <support/TempDirectory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  MSSpectrum<RichPeak1D> peaks(std::initializer_list<std::pair<double, float>> list)
  {
    MSSpectrum<RichPeak1D> spectrum;
    for (const auto& [mz, intensity] : list) spectrum.push_back(RichPeak1D(mz, intensity));
    return spectrum;
  }

  // Sets the changed parameters before training, because some of them act while spectra are
  // learned. The result of train is not checked, so a refused record simply adds nothing to the
  // model.
  QuenarModel trainedOn(const std::vector<QuenarCrossValidation::Peptide>& records, const Param& changes = Param())
  {
    QuenarModel model;
    Param parameters(model.getParameters());
    parameters.update(changes);
    model.setParameters(parameters);
    for (const auto& record : records) model.train(record.spectrum, record.sequence, record.charge);
    return model;
  }

  // The written text holds parameters and trained sums, so the tests use it to tell whether the
  // state of two models is the same.
  String modelText(const QuenarModel& model)
  {
    std::ostringstream out;
    model.write(out);
    return out.str();
  }

  // Gives the intensities in peak order, without the positions, for an exact comparison of two
  // predictions.
  std::vector<double> intensities(const MSSpectrum<RichPeak1D>& spectrum)
  {
    std::vector<double> result;
    for (const auto& peak : spectrum) result.push_back(peak.getIntensity());
    return result;
  }

  TEST(QuenarModel, TrainedModelBeatsUntrainedAndUniformModelsOnHeldOutPlantedSpectra)
  {
    const auto records = tt::plantedRecords(150);
    const Param defaults = QuenarModel().getParameters();
    const QuenarCrossValidation validation;
    const double trained = QuenarCrossValidation::mean(validation.heldOutCosines(defaults, records));
    const double uniform = QuenarCrossValidation::mean(validation.uniformCosines(defaults, records));
    // Each cosine is divided by the number of records as it is added, so the sum ends as a mean
    // and can be compared with the other two.
    double untrained = 0.0;
    // This model has seen no spectrum. It shows how much of the score comes from the built-in
    // parameters alone.
    const QuenarModel prior;
    for (const auto& record : records)
    {
      MSSpectrum<RichPeak1D> predicted;
      prior.getSpectrum(predicted, record.sequence, 2);
      untrained += QuenarModel::cosine(predicted, record.spectrum, 0.5) / records.size();
    }
    // The two margins show that training adds something. The fixed floor of 0.75 also catches a
    // change that lowers all three scores together.
    EXPECT_GT(trained, uniform + 0.1);
    EXPECT_GT(trained, untrained + 0.1);
    EXPECT_GT(trained, 0.75);
  }

  TEST(QuenarModel, TrainedModelBeatsUniformModelOnTheSharedLibrary)
  {
    TARVEX_SHARED_FILE(library, "data/id/nist-bsa_consensus.subset.msp");
    QuenarTrainingOptions options;
    options.in = {library};
    options.model_parameters.setValue("fixed_modifications", StringList{"Carbamidomethyl (C)"});
    options.model_parameters.setValue("variable_modifications", StringList{"Gln->pyro-Glu", "Oxidation (M)", "Pyro-carbamidomethyl"});
    options.max_charge = 5;
    QuenarTrainingSet set;
    // The later steps use the parameters and records that this call fills in, so the test cannot
    // go on without OK.
    ASSERT_EQ(buildTrainingPeptides(options, set), QuenarTrainingStatus::OK);
    ASSERT_GT(set.records.size(), 200u);
    const QuenarCrossValidation validation;
    // The median keeps a few poorly predicted library spectra from deciding the result. The
    // parameters come from the training set, so that the modifications set above also apply in the
    // validation.
    const double trained = QuenarCrossValidation::median(validation.heldOutCosines(set.parameters, set.records));
    const double uniform = QuenarCrossValidation::median(validation.uniformCosines(set.parameters, set.records));
    EXPECT_GT(trained, uniform + 0.1);
  }

  TEST(QuenarModel, LearnsThePlantedResidueEffects)
  {
    const QuenarModel model = trainedOn(tt::plantedRecords(150));
    // Same length, same ends; only the residues at two bonds differ. y3 and b3 cleave between
    // the same residues in both and serve as references.
    MSSpectrum<RichPeak1D> proline, plain;
    // The two 12-residue sequences differ at residue 5 (P or A) and residue 7 (D or S). y8 starts
    // at residue 5 and b7 ends at residue 7, so these two ions feel the difference directly. y3 is
    // LGK and b3 is GAL in both.
    model.getSpectrum(proline, AASequence::fromString("GALVPGDAVLGK"), 2);
    model.getSpectrum(plain, AASequence::fromString("GALVAGSAVLGK"), 2);
    // Each spectrum is scaled to its own strongest peak, so intensities from two spectra cannot be
    // compared directly. Dividing by a reference ion of the same spectrum removes the scale. `at`
    // throws if an ion was not predicted.
    auto ratio = [](const MSSpectrum<RichPeak1D>& spectrum, const String& ion, const String& reference) {
      std::map<String, double> intensity;
      for (const auto& peak : spectrum) intensity[peak.getMetaValue(MSPFile::PEAK_ANNOTATION).toString()] = peak.getIntensity();
      return intensity.at(ion) / intensity.at(reference);
    };
    EXPECT_GT(ratio(proline, "y8", "y3"), 3.0 * ratio(plain, "y8", "y3"));  // N-terminal to P
    EXPECT_GT(ratio(proline, "b7", "b3"), 3.0 * ratio(plain, "b7", "b3"));  // C-terminal to D
    const auto evaluation = model.evaluate();
    EXPECT_EQ(evaluation.spectra, 150u);
    EXPECT_GT(evaluation.mean_cosine, 0.8);
  }

  TEST(QuenarModel, SpectrumIsSortedAnnotatedAndAtTheIonMasses)
  {
    QuenarModel model;
    Param parameters(model.getParameters());
    // The limit has to go down for this test: y1 lies at about 147.11 and y1i at about 148.12,
    // both under the default lower_mz of 200.
    parameters.setValue("lower_mz", 0.0);
    // This leaves room for isotope peaks such as y1i, which carries isotope number 1.
    parameters.setValue("max_isotope", 2);
    model.setParameters(parameters);
    MSSpectrum<RichPeak1D> spectrum;
    model.getSpectrum(spectrum, AASequence::fromString("PEPTIDEK"), 2);
    ASSERT_FALSE(spectrum.empty());
    EXPECT_TRUE(spectrum.peaksSortedByMZ());
    ASSERT_EQ(spectrum.getPrecursors().size(), 1u);
    EXPECT_EQ(spectrum.getPrecursors()[0].getCharge(), 2);
    EXPECT_EQ(spectrum.getMSLevel(), 2u);
    // Residue masses: P 97.05276, E 129.04259, K 128.09496; water 18.01056; proton 1.00728.
    const std::map<String, double> expected = {{"b2", 97.05276 + 129.04259 + 1.00728},
                                               {"y1", 128.09496 + 18.01056 + 1.00728},
                                               {"b2-18", 97.05276 + 129.04259 + 1.00728 - 18.01056},
                                               {"y1i", 128.09496 + 18.01056 + 1.00728 + 1.00335}};
    // The pointers lead into `spectrum` and hold only while it is unchanged. The last line of the
    // test passes the spectrum to getSpectrum again, so it has to stay behind all uses of this
    // map.
    std::map<String, const RichPeak1D*> by_annotation;
    for (const auto& peak : spectrum) by_annotation[peak.getMetaValue(MSPFile::PEAK_ANNOTATION).toString()] = &peak;
    for (const auto& [annotation, mz] : expected)
    {
      SCOPED_TRACE(annotation);
      // An ASSERT is needed, as operator[] in the next line would insert a null pointer for a
      // missing annotation.
      ASSERT_TRUE(by_annotation.count(annotation));
      // The expected masses are sums of values rounded to five decimals, hence the tolerance.
      EXPECT_NEAR(by_annotation[annotation]->getMZ(), mz, 2e-4);
    }
    const RichPeak1D& b2 = *by_annotation["b2-18"];
    EXPECT_EQ(b2.getMetaValue(QuenarModel::ION_TYPE).toString(), "b");
    EXPECT_EQ(b2.getMetaValue(QuenarModel::ION_POSITION).toInt(), 2);
    EXPECT_EQ(b2.getMetaValue(QuenarModel::ION_CHARGE).toInt(), 1);
    EXPECT_EQ(b2.getMetaValue(QuenarModel::ION_LOSS).toString(), "H2O");
    EXPECT_EQ(by_annotation["y1i"]->getMetaValue(QuenarModel::ION_ISOTOPE).toInt(), 1);
    EXPECT_TRUE(by_annotation.count("p-18^2"));  // the precursor less water, at its own charge
    // Predicted spectra are scaled so that the strongest peak is 1, whichever ion that is.
    double strongest = 0.0;
    for (const auto& peak : spectrum) strongest = std::max(strongest, double(peak.getIntensity()));
    EXPECT_FLOAT_EQ(strongest, 1.0f);
    EXPECT_THROW(model.getSpectrum(spectrum, AASequence::fromString("PEPTIDEK"), 0), Exception::IllegalArgument);
  }

  TEST(QuenarModel, EveryModelParameterChangesThePredictions)
  {
    auto records = tt::plantedRecords(40);
    // The second set of records has charge 3, so that parameters which depend on charge have
    // something to act on in training too.
    tt::PlantedRule triply;
    triply.charge = 3;
    for (const auto& record : tt::plantedRecords(20, triply, 11)) records.push_back(record);
    const QuenarModel reference = trainedOn(records);
    // A mobile peptide (no basic residue), a non-mobile one and a triply charged one.
    const std::vector<std::pair<const char*, unsigned>> peptides = {
        {"GADPSVLDAGEW", 2}, {"GADPSVLDAGER", 1}, {"GALDPVSDAGLPNVAGLDK", 3}};
    // Each entry changes one parameter against the reference. The value must differ from the
    // default, or both models would be the same and the test would fail for that entry.
    const std::vector<std::pair<const char*, DataValue>> changes = {
        {"visible_model_depth", 9},      {"model_depth", 1},
        {"upper_mz", 700.0},             {"lower_mz", 400.0},
        {"charge_directed_threshold", 0.8}, {"charge_remote_threshold", 0.7},
        {"charge_loss_factor", 2.0},     {"min_enhancement_factor", 2.0},
        {"side_chain_activation", 0.9},  {"min_a_ion_intensity", 0.5},
        {"min_b_ion_intensity", 0.5},    {"min_y_ion_intensity", 0.5},
        {"min_b_loss_intensity", 0.5},   {"min_y_loss_intensity", 0.5},
        {"max_fragment_charge", 1},      {"max_isotope", 3},
        {"max_fragment_charge_training", 1}, {"fragment_mass_tolerance", 0.01}};
    for (const auto& [name, value] : changes)
    {
      SCOPED_TRACE(name);
      Param change;
      change.setValue(name, value);
      // The model is trained from scratch instead of changing the parameters of the reference,
      // since some parameters, such as max_fragment_charge_training, work during training.
      const QuenarModel changed = trainedOn(records, change);
      bool differs = false;
      for (const auto& [text, charge] : peptides)
      {
        MSSpectrum<RichPeak1D> a, b;
        reference.getSpectrum(a, AASequence::fromString(text), charge);
        changed.getSpectrum(b, AASequence::fromString(text), charge);
        // A difference in one of the three peptides is enough, as a parameter need not matter for
        // all of them. The comparison is exact, so even a tiny effect counts.
        differs = differs || a.size() != b.size() || intensities(a) != intensities(b);
      }
      EXPECT_TRUE(differs);
    }
  }

  TEST(QuenarModel, PrecomputedPredictorPredictsWhatTheModelPredicts)
  {
    auto records = tt::plantedRecords(30);
    tt::PlantedRule triply;
    triply.charge = 3;
    for (const auto& record : tt::plantedRecords(10, triply, 11)) records.push_back(record);
    // The depths lie at both sides of the default of 4. Depth 12 is also larger than the six
    // residues of HKRPDE, so the peptide ends come into play.
    for (int depth : {1, 4, 12})
    {
      Param change;
      change.setValue("model_depth", depth);
      const QuenarModel model = trainedOn(records, change);
      // The predictor is built from the trained model, so training has to be finished before this
      // call.
      const QuenarPredictor precomputed = model.precomputedPredictor();
      for (const auto& [text, charge] : std::vector<std::pair<const char*, unsigned>>{
               {"GADPSVLDAGEW", 2}, {"GADPSVLDAGER", 1}, {"GALDPVSDAGLPNVAGLDK", 3}, {"HKRPDE", 4}})
      {
        SCOPED_TRACE(String(text) + " depth " + String(depth));
        const AASequence sequence = AASequence::fromString(text);
        const auto expected = model.predictFragments(sequence, charge);
        const auto predicted = precomputed.predictFragments(sequence, charge);
        // The loop below indexes both lists in step, so their lengths must agree first.
        ASSERT_EQ(predicted.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
          // The fragments must come in the same order, not merely be the same set.
          EXPECT_EQ(predicted[i].first.annotation(), expected[i].first.annotation());
          // The tolerance is relative, so weak fragments are held as tightly as strong ones.
          EXPECT_NEAR(predicted[i].second, expected[i].second, 1e-12 * expected[i].second);
        }
      }
    }
  }

  TEST(QuenarModel, TrainRefusesWhatItCannotLearnFrom)
  {
    QuenarModel model;
    Param parameters(model.getParameters());
    // PEPTIDEK has exactly 8 residues and is still accepted, PEPTIDEKK has 9 and is refused. This
    // pins the limit as inclusive.
    parameters.setValue("visible_model_depth", 8);
    model.setParameters(parameters);
    MSSpectrum<RichPeak1D> spectrum;
    // The spectrum belongs to the longer peptide, so that case can be refused for its length only
    // and not for lack of matching peaks. The b ions of PEPTIDEK are the same up to its last
    // residue, which makes the spectrum usable for it as well.
    model.getUniformSpectrum(spectrum, AASequence::fromString("PEPTIDEKK"), 2);
    struct Case
    {
      const char* what;
      const char* sequence;
      unsigned charge;
      MSSpectrum<RichPeak1D> spectrum;
      bool learned;
    };
    // Apart from the first, each case spoils one thing, so its refusal has a single cause. The
    // last one has peaks, but none where an ion is predicted.
    const std::vector<Case> cases = {{"usable", "PEPTIDEK", 2, spectrum, true},
                                     {"longer than visible_model_depth", "PEPTIDEKK", 2, spectrum, false},
                                     {"charge 0", "PEPTIDEK", 0, spectrum, false},
                                     {"one residue", "K", 1, spectrum, false},
                                     {"no peaks", "PEPTIDEK", 2, MSSpectrum<RichPeak1D>(), false},
                                     {"no peak at a predicted ion", "PEPTIDEK", 2, peaks({{150.0, 3.0f}, {1500.0, 2.0f}}), false}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(model.train(c.spectrum, AASequence::fromString(c.sequence), c.charge), c.learned);
    }
    // All cases use the same model. The count shows that the refused spectra left no trace and
    // that the accepted one was counted once.
    EXPECT_EQ(model.getTrainedSpectra(), 1.0);
  }

  TEST(QuenarModel, CosinePairsEachPeakOnceWithinTheTolerance)
  {
    // The intensities 3 and 4 give a norm of 5, which keeps the expected values below simple.
    const auto a = peaks({{100.0, 3.0f}, {200.0, 4.0f}});
    struct Case
    {
      const char* what;
      MSSpectrum<RichPeak1D> other;
      double expected;
    };
    // A single shared peak gives 4 * 1 / (5 * 1) = 0.8. With two candidates for the peak at 200,
    // the pair contributes 4 * 2 = 8 and the norms are 5 and sqrt(1 + 4). If both paired, the sum
    // would be 12. An empty spectrum has norm 0 and must give 0, not NaN.
    const std::vector<Case> cases = {
        {"identical", a, 1.0},
        {"scaled", peaks({{100.0, 6.0f}, {200.0, 8.0f}}), 1.0},
        {"disjoint", peaks({{150.0, 1.0f}}), 0.0},
        {"one shared peak", peaks({{200.2, 1.0f}}), 4.0 / 5.0},
        {"just outside the tolerance", peaks({{200.51, 1.0f}}), 0.0},
        // Two peaks near the 200 peak: only the stronger pairs, the other counts in the norm.
        {"each peak used once", peaks({{199.8, 1.0f}, {200.1, 2.0f}}), 8.0 / (5.0 * std::sqrt(5.0))},
        {"empty", MSSpectrum<RichPeak1D>(), 0.0}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_NEAR(QuenarModel::cosine(a, c.other, 0.5), c.expected, 1e-9);
      // The arguments are exchanged to check that the pairing does not depend on which spectrum
      // comes first.
      EXPECT_NEAR(QuenarModel::cosine(c.other, a, 0.5), c.expected, 1e-9);
    }
  }

  TEST(QuenarModel, SetParametersKeepsTheTrainedSums)
  {
    QuenarModel model = trainedOn(tt::plantedRecords(20));
    const String before = modelText(model);
    Param changed(model.getParameters());
    changed.setValue("min_y_ion_intensity", 0.4);
    model.setParameters(changed);
    // The text includes the parameters, so the default of 0.2 has to be put back before the
    // comparison. What remains to be compared is whether the two calls left the trained sums
    // alone.
    changed.setValue("min_y_ion_intensity", 0.2);
    model.setParameters(changed);
    EXPECT_EQ(modelText(model), before);
    // In contrast to setParameters, this call drops what was learned: the count returns to 0 and
    // the text changes.
    model.init(true);
    EXPECT_EQ(model.getTrainedSpectra(), 0.0);
    EXPECT_NE(modelText(model), before);
  }

  TEST(QuenarModel, ModelFileRoundTripIsByteIdenticalAndTrainingContinues)
  {
    tt::TempDirectory directory;
    const auto records = tt::plantedRecords(30);
    const std::vector<QuenarCrossValidation::Peptide> first(records.begin(), records.begin() + 15);
    const std::vector<QuenarCrossValidation::Peptide> second(records.begin() + 15, records.end());
    Param change;
    change.setValue("fixed_modifications", StringList{"Carbamidomethyl (C)", "Oxidation (M)"});
    // The many digits show whether numbers are written precisely enough to be read back as the
    // same double.
    change.setValue("lower_mz", 123.456789012345);
    QuenarModel model = trainedOn(first, change);
    model.writeToFile(directory.file("a.model"));

    QuenarModel loaded;
    loaded.readFromFile(directory.file("a.model"));
    // Equality is checked on the models as well as on the bytes, because the bytes alone would
    // also agree if reading and writing dropped the same value.
    EXPECT_TRUE(loaded == model);
    loaded.writeToFile(directory.file("b.model"));
    // Reads in binary mode, so that line ends are compared as they are stored.
    auto content = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(content(directory.file("a.model")), content(directory.file("b.model")));
    // rfind with start 0 can match only at the beginning, so this checks that the file starts with
    // the header.
    EXPECT_EQ(content(directory.file("a.model")).rfind(QuenarModel::FILE_HEADER, 0), 0u);

    // The stored sums let training go on as if it had never stopped.
    for (const auto& record : second) loaded.train(record.spectrum, record.sequence, record.charge);
    // Both models see the 30 records in the same order. The texts can agree only if the sums came
    // back from the file without rounding.
    EXPECT_EQ(modelText(loaded), modelText(trainedOn(records, change)));

    // Texts are escaped to one line; read back, a text that is no modification is refused.
    Param odd;
    // The value holds a blank, a backslash and a line break. Setting it and writing the model both
    // work; the check for a known modification takes place on reading.
    odd.setValue("fixed_modifications", StringList{"with blank\\and\nbreak"});
    const String text = modelText(trainedOn({}, odd));
    // In the file the backslash is doubled and the line break becomes a backslash and an n, so the
    // item stays on one line. The blank needs no escape.
    EXPECT_NE(text.find("\nitem with blank\\\\and\\nbreak\n"), std::string::npos) << text;
    std::istringstream in(text);
    try
    {
      loaded.read(in, "odd.model");
      ADD_FAILURE() << "accepted";
    }
    catch (const Exception::ParseError& e)
    {
      // The message repeats the text in its escaped form, so it stays on one line too, and names
      // the line of the offending item.
      EXPECT_NE(std::string(e.what()).find("line 3: parameter 'fixed_modifications': 'with blank\\\\and\\nbreak'"),
                std::string::npos) << e.what();
    }
  }

  TEST(QuenarModel, BrokenModelFilesAreRefusedNamingFileAndLine)
  {
    const std::string valid = modelText(trainedOn(tt::plantedRecords(5)));
    // Replaces the first match of `from` in the valid text. The patterns contain default values
    // and the exact layout of the file, so they have to follow when either changes. A pattern that
    // is not found fails the test here.
    auto replaced = [&](const std::string& from, const std::string& to) {
      std::string text = valid;
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return text.replace(at, from.size(), to);
    };
    // The search includes the line break before the keyword, so that "base" inside another line
    // does not match. Adding 1 steps over that break.
    const size_t base = valid.find("\nbase ") + 1;
    // The line is cut out with its own line break, so writing it twice gives two whole lines.
    const std::string base_line = valid.substr(base, valid.find('\n', base) - base + 1);
    struct Case
    {
      const char* what;
      std::string text;
      const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "line 0"},
        {"another format", "<xml/>\n", "not a Quenar model file"},
        {"a later version", replaced("QuenarModel 1", "QuenarModel 2"), "unsupported model file version"},
        {"unknown keyword", replaced("trained_spectra", "spectra"), "unknown keyword"},
        {"unknown parameter", replaced("parameter lower_mz", "parameter lowest_mz"), "unknown parameter"},
        {"malformed number", replaced("parameter lower_mz double 200", "parameter lower_mz double 2x0"), "not a number"},
        {"parameter out of its range", replaced("parameter model_depth int 4", "parameter model_depth int 40"), "invalid parameter"},
        {"wrong parameter type", replaced("parameter model_depth int 4", "parameter model_depth string four"), "invalid parameter"},
        {"unknown modification", replaced("parameter fixed_modifications stringlist 0", "parameter fixed_modifications stringlist 1\nitem Nonsense (X)"),
         "line 3: parameter 'fixed_modifications': 'Nonsense (X)' is not a modification"},
        {"negative weight", replaced(base_line, base_line.substr(0, base_line.rfind(' ')) + " -1\n"), "must not be negative"},
        {"not finite", replaced(base_line, base_line.substr(0, base_line.rfind(' ')) + " inf\n"), "finite"},
        {"cell twice", replaced(base_line, base_line + base_line), "twice"},
        {"offset beyond the table", replaced("\ncontext charge_directed b 1 -4", "\ncontext charge_directed b 1 -40"), "out of range"},
        {"unknown ion type", replaced("\nbase charge_directed b ", "\nbase charge_directed c "), "unknown ion type"},
        {"missing end", valid.substr(0, valid.size() - 4), "ends before"},
        {"text after end", valid + "base\n", "after the 'end'"},
        {"overlong line", replaced("parameter lower_mz double 200", "parameter lower_mz double " + std::string(1 << 20, '1')), "longer than 1 MiB"}};
    // The model has learned something before the loop, so a failed read that cleared or partly
    // filled it would show in the text.
    QuenarModel model = trainedOn(tt::plantedRecords(3));
    const String before = modelText(model);
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // One model reads all the broken texts in turn, so each case also starts from the state that
      // the refusals before it left.
      std::istringstream in(c.text);
      try
      {
        model.read(in, "broken.model");
        ADD_FAILURE() << "accepted";
      }
      catch (const Exception::ParseError& e)
      {
        // Each message must name the source passed to read and a line, besides its own reason.
        EXPECT_NE(std::string(e.what()).find("'broken.model', line "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      // A refused file must leave the model exactly as it was, which means that nothing may be
      // taken over before the whole text has been accepted.
      EXPECT_EQ(modelText(model), before);
    }
    // A file that is not there is told apart from one that cannot be parsed by the exception type.
    EXPECT_THROW(model.readFromFile("/nonexistent/quenar.model"), Exception::FileNotFound);
  }
}
