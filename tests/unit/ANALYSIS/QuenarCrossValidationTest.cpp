// Cross validation: grids, folds by peptide, and the search finding planted parameter values.
#include "support/PlantedSpectra.h"

#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarvex;
namespace tt = Tarvex::Test;
using Option = QuenarCrossValidation::Option;

namespace
{
  // Checks the values a grid expands to, given its minimum, maximum and step. The maximum is
  // included when a step lands on it, and the values never go past it.
  TEST(QuenarCrossValidation, GridValues)
  {
    struct Case
    {
      const char* what;
      Option option;
      std::vector<double> expected;
    };
    // In the threshold case the last value is 0.01 + 7 * 0.1 = 0.71, since 0.81 would exceed 0.8.
    // For integers with step 0.4, the raw values 1.0, 1.4 and 1.8 round to 1, 1 and 2, and the
    // repeated 1 must appear once.
    const std::vector<Case> cases = {
        {"doubles up to the maximum", Option(Option::DOUBLE, 0.0, 1.0, 0.25), {0.0, 0.25, 0.5, 0.75, 1.0}},
        {"a step past the maximum stops before it", Option(Option::DOUBLE, 0.0, 0.5, 0.2), {0.0, 0.2, 0.4}},
        {"the default grid of a threshold reaches its end", Option(Option::DOUBLE, 0.01, 0.8, 0.1),
         {0.01, 0.11, 0.21, 0.31, 0.41, 0.51, 0.61, 0.71}},
        {"integers", Option(Option::INT, 1.0, 3.0, 1.0), {1.0, 2.0, 3.0}},
        {"integers from a fractional step, each once", Option(Option::INT, 1.0, 2.0, 0.4), {1.0, 2.0}},
        {"a single value", Option(Option::DOUBLE, 4.0, 4.0, 1.0), {4.0}}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      const auto values = c.option.values();
      ASSERT_EQ(values.size(), c.expected.size());
      // Steps such as 0.1 have no exact binary form, hence the small tolerance.
      for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.expected[i], 1e-12);
    }
  }

  TEST(QuenarCrossValidation, UnusableGridsAreRefusedBeforeAnyWork)
  {
    // A minimum of NAN passes a plain "minimum above maximum" test, because comparisons with it
    // are false. The last grid would hold about a billion values.
    const std::vector<std::pair<const char*, Option>> cases = {
        {"step 0", Option(Option::DOUBLE, 0.0, 1.0, 0.0)},
        {"negative step", Option(Option::INT, 1.0, 3.0, -1.0)},
        {"minimum above maximum", Option(Option::DOUBLE, 2.0, 1.0, 0.5)},
        {"not a number", Option(Option::DOUBLE, NAN, 1.0, 0.5)},
        {"too many values", Option(Option::DOUBLE, 0.0, 1.0, 1e-9)}};
    QuenarCrossValidation validation;
    // One valid option is stored first, so the size check in the loop shows that a refused option
    // is neither added nor disturbs the stored one.
    validation.setOption("lower_mz", Option(Option::DOUBLE, 0.0, 100.0, 50.0));
    for (const auto& [what, option] : cases)
    {
      SCOPED_TRACE(what);
      EXPECT_THROW(validation.setOption("min_y_ion_intensity", option), Exception::InvalidParameter);
      EXPECT_EQ(validation.getOptions().size(), 1u);
    }

    // A parameter the model lacks fails before a single model is trained.
    validation.setOption("no_such_parameter", Option(Option::DOUBLE, 0.0, 1.0, 0.5));
    // setOption accepted the unknown name, as it has no model to check against; apply does the
    // check. The copy shows that the caller's parameters stay untouched when it throws.
    Param optimal = QuenarModel().getParameters();
    const Param before = optimal;
    EXPECT_THROW(validation.apply(optimal, QuenarModel(), tt::plantedRecords(10)), Exception::InvalidParameter);
    EXPECT_EQ(optimal, before);
  }

  TEST(QuenarCrossValidation, FoldsKeepEveryPeptideTogether)
  {
    // Twelve peptides plus three copies with another charge make 15 records. Copies split over two
    // folds would let a model be tested on a peptide it was trained on.
    auto records = tt::plantedRecords(12);
    // A second charge of the first peptides falls into their peptide's fold.
    for (size_t i = 0; i < 3; ++i)
    {
      records.push_back(records[i]);
      records.back().charge = 3;
    }
    QuenarCrossValidation validation;
    size_t folds = 0;
    const auto fold = validation.assignFolds(records, folds);
    EXPECT_EQ(folds, 5u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fold[12 + i], fold[i]);
    std::vector<size_t> sizes(folds);
    for (size_t f : fold) ++sizes[f];
    // Twelve peptides spread evenly over five folds leave at least two in each.
    for (size_t size : sizes) EXPECT_GE(size, 2u);

    // Fewer peptides than folds: one fold each; a single peptide cannot be validated.
    EXPECT_EQ((validation.assignFolds(tt::plantedRecords(3), folds), folds), 3u);
    // The comma operator runs assignFolds first and then yields folds, which the call has just set
    // through its reference parameter.
    EXPECT_EQ((validation.assignFolds(tt::plantedRecords(1), folds), folds), 1u);
    Param optimal = QuenarModel().getParameters();
    validation.setOption("lower_mz", Option(Option::DOUBLE, 0.0, 100.0, 50.0));
    const Param before = optimal;
    // With a single fold there is nothing to train on once it is held out, so apply returns
    // without an error and leaves the parameters as they were.
    validation.apply(optimal, QuenarModel(), tt::plantedRecords(1));
    EXPECT_EQ(optimal, before);
  }

  TEST(QuenarCrossValidation, SearchFindsThePlantedValues)
  {
    // Spectra cut off below m/z 300 with two isotope peaks per ion.
    const auto records = tt::plantedRecords(60);
    QuenarCrossValidation validation;
    struct Case
    {
      const char* parameter;
      Option option;
      double planted;
    };
    // Both grids contain the planted value: 200 + 5 * 20 = 300 for the m/z limit and 2 for the
    // isotopes. Without that the exact comparison below could not hold.
    const std::vector<Case> cases = {{"lower_mz", Option(Option::DOUBLE, 200.0, 400.0, 20.0), 300.0},
                                     {"max_isotope", Option(Option::INT, 1.0, 4.0, 1.0), 2.0}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.parameter);
      // Drops the option of the previous case, so each search varies one parameter and the others
      // keep the model's defaults.
      validation.setOptions({});
      validation.setOption(c.parameter, c.option);
      Param optimal = QuenarModel().getParameters();
      const double score = validation.apply(optimal, QuenarModel(), records);
      EXPECT_DOUBLE_EQ(optimal.getValue(c.parameter).toDouble(), c.planted);
      // An option holds its bounds as doubles, but the winner must be written back in the
      // parameter's own type, so an integer parameter stays an integer.
      EXPECT_EQ(optimal.getValue(c.parameter).valueType(), QuenarModel().getParameters().getValue(c.parameter).valueType());
      EXPECT_GT(score, 0.7);
    }
  }
}
