#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarCrossValidation.h>
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <functional>
#include <vector>

namespace Tarvex::FragPredictorValidateAlgorithm
{
  /// Largest "number_of_repeats": every repeat searches each enabled parameter once more.
  constexpr int MAX_REPEATS = 100;

  /// The "grid_search_parameters" section: "number_of_repeats", then per searched parameter p
  /// "grid_search_" + p ("true"/"false"), p + "_min", p + "_max" and p + "_step_size".
  Param gridSearchDefaults();

  /// One parameter of the search with its range, in search order.
  struct GridEntry
  {
    String parameter;
    QuenarCrossValidation::Option option;
  };

  /// The enabled parameters of `grid` in search order: the floating-point parameters, then the
  /// integer ones. Throws Exception::InvalidParameter naming the parameter for a range the
  /// cross validation refuses (a step of 0 or less, minimum above maximum, values that are
  /// not finite, too many values).
  std::vector<GridEntry> enabledGrid(const Param& grid);

  /// Empty when `validation` can split `records` into its "number_of_folds" folds; else why
  /// not: each fold needs a peptide of its own.
  String foldsRefusal(const QuenarCrossValidation& validation, const std::vector<QuenarCrossValidation::Peptide>& records);

  /// The coordinate-wise search: "number_of_repeats" passes over the enabled parameters, each
  /// cross-validated on its own range starting from the best values so far, which `optimal`
  /// holds on entry and on return. `model` gets `optimal` before each parameter; `debug` takes
  /// the progress lines (text, level).
  void runGridSearch(const Param& grid, QuenarCrossValidation& validation, QuenarModel& model,
                     const std::vector<QuenarCrossValidation::Peptide>& records, Param& optimal,
                     const std::function<void(const String&, unsigned)>& debug);
}
