/*
 * Runs a grid search over the parameters of QuenarModel, judged by cross validation.
 * gridSearchDefaults offers the ranges and switches as a Param; enabledGrid turns the switched-on
 * ones back into options and tries their values on a model; runGridSearch feeds these options to
 * the cross validation one at a time. The halves are tied together only by key names built from
 * the parameter name, so a changed prefix or suffix must change in the writing and the reading
 * helpers alike. foldsRefusal is a separate check on the training records that runGridSearch does
 * not call itself.
 */
#include "FragPredictorValidateAlgorithm.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>

namespace Tarvex::FragPredictorValidateAlgorithm
{
  namespace
  {
    // Search order: every floating-point parameter, then every integer one. "model_depth" is
    // searched last so that the context depth is judged with the other values settled.
    const char* const double_parameters =
        "lower_mz,charge_remote_threshold,charge_directed_threshold,min_enhancement_factor,min_y_ion_intensity,"
        "min_b_ion_intensity,min_a_ion_intensity,min_b_loss_intensity,min_y_loss_intensity,side_chain_activation";
    // A name in either list needs a row in gridSearchDefaults too, since addEnabled looks up the
    // keys that the row creates. The order of the rows there does not affect the search order.
    const char* const int_parameters = "max_isotope,max_fragment_charge,max_fragment_charge_training,model_depth";

    struct GridRow
    {
      const char* parameter;
      DataValue min, max, step;
    };

    // Turns one row into four entries: the switch, the two bounds and the step size.
    void addGridRow(Param& grid, const GridRow& row)
    {
      const String p = row.parameter;
      const StringList advanced{"advanced"};
      const bool first = p == "lower_mz";
      grid.setValue("grid_search_" + p, "true",
                    first ? String("Enables the grid search for the 'lower_mz' parameter")
                          : "Enables the grid search for the parameter '" + p + "'.",
                    advanced);
      // The switch is text limited to these two words; addEnabled converts it to a bool.
      grid.setValidStrings("grid_search_" + p, StringList{"true", "false"});
      grid.setValue(p + "_min", row.min, "Minimal value of the '" + p + "' parameter.", advanced);
      grid.setValue(p + "_max", row.max, "Maximal value of the '" + p + "' parameter.", advanced);
      grid.setValue(p + "_step_size", row.step,
                    first ? String("Step size for increasing the parameter 'lower_mz' during grid search")
                          : "Step size for increasing the parameter '" + p + "' during the grid search.",
                    advanced);
    }

    // Reads the range of `p` back as doubles for both types. An INT range passes through toInt
    // first, so model_depth with 4, 10 and 1 becomes 4.0, 10.0 and 1.0.
    QuenarCrossValidation::Option optionOf(const Param& grid, const String& p, QuenarCrossValidation::Option::Type type)
    {
      auto read = [&](const String& key) {
        const DataValue& value = grid.getValue(p + key);
        return type == QuenarCrossValidation::Option::INT ? static_cast<double>(value.toInt()) : value.toDouble();
      };
      return QuenarCrossValidation::Option(type, read("_min"), read("_max"), read("_step_size"));
    }

    /// Throws Exception::InvalidParameter when the model refuses one of the values of `p`.
    void refuseValuesTheModelRefuses(const String& p, const std::vector<double>& values)
    {
      // A model of its own takes the trial values, so the caller's model stays untouched. The
      // other parameters keep their defaults, which means each value is tested alone and not in
      // combination.
      QuenarModel model;
      Param candidate = model.getParameters();
      // The type of the model's own default decides how a value is handed over: 4.0 goes in as the
      // integer 4 for an integer parameter.
      const bool integer = candidate.getValue(p).valueType() == DataValue::INT_VALUE;
      for (double value : values)
      {
        candidate.setValue(p, integer ? DataValue(static_cast<long long>(value)) : DataValue(value));
        model.setParameters(candidate);
      }
    }

    void addEnabled(const Param& grid, const char* names, QuenarCrossValidation::Option::Type type,
                    std::vector<GridEntry>& entries)
    {
      for (const String& p : makeStringList(names))
      {
        // Skipped before its range is read, so a bad range of a disabled parameter raises no
        // error.
        if (!grid.getValue("grid_search_" + p).operator bool()) continue;
        GridEntry entry{p, optionOf(grid, p, type)};
        try
        {
          // values() is called inside the try, so a range it refuses and a value the model refuses
          // are both reported with the parameter's name.
          refuseValuesTheModelRefuses(p, entry.option.values());
        }
        catch (const Exception::InvalidParameter& e)
        {
          throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                            "grid of the parameter '" + p + "': " + e.what());
        }
        entries.push_back(entry);
      }
    }
  }

  Param gridSearchDefaults()
  {
    Param grid;
    grid.setValue("number_of_repeats", 2, "The grid search is performed 'number_of_repeats' times, to optimize the values.");
    grid.setMinInt("number_of_repeats", 1);
    grid.setMaxInt("number_of_repeats", MAX_REPEATS);
    // The literals fix the stored type: 4, 10, 1 become integers and 0.0, 500.0, 20.0 become
    // doubles. Rows for names in int_parameters therefore have no decimal point.
    const GridRow rows[] = {
        {"lower_mz", 0.0, 500.0, 20.0},
        {"charge_remote_threshold", 0.01, 0.8, 0.1},
        {"charge_directed_threshold", 0.0, 0.8, 0.1},
        {"min_enhancement_factor", 0.1, 2.0, 0.3},
        {"side_chain_activation", 0.0, 0.8, 0.05},
        {"model_depth", 4, 10, 1},
        {"min_a_ion_intensity", 0.0, 0.5, 0.05},
        {"min_b_ion_intensity", 0.0, 0.8, 0.05},
        {"min_y_ion_intensity", 0.0, 0.8, 0.05},
        {"min_b_loss_intensity", 0.0, 0.5, 0.05},
        {"min_y_loss_intensity", 0.0, 0.5, 0.05},
        {"max_fragment_charge", 1, 3, 1},
        {"max_isotope", 1, 4, 1},
        {"max_fragment_charge_training", 1, 3, 1},
    };
    for (const GridRow& row : rows) addGridRow(grid, row);
    return grid;
  }

  // The order of the two calls is the search order. With every switch off the result is empty, and
  // runGridSearch then leaves `optimal` as it was.
  std::vector<GridEntry> enabledGrid(const Param& grid)
  {
    std::vector<GridEntry> entries;
    addEnabled(grid, double_parameters, QuenarCrossValidation::Option::DOUBLE, entries);
    addEnabled(grid, int_parameters, QuenarCrossValidation::Option::INT, entries);
    return entries;
  }

  String foldsRefusal(const QuenarCrossValidation& validation, const std::vector<QuenarCrossValidation::Peptide>& records)
  {
    size_t folds = 0;
    // Only the fold count is used here; the assignment itself is dropped.
    validation.assignFolds(records, folds);
    const int wanted = validation.getParameters().getValue("number_of_folds");
    // With 5 folds wanted and 3 peptides, 3 >= 5 fails and the text names both numbers.
    if (folds >= static_cast<size_t>(wanted)) return String();
    // Fewer folds than asked for: as many as there are peptides.
    return "Error: -cross_validation_parameters:number_of_folds is " + String(wanted) + ", but the training records hold " +
           String(static_cast<unsigned long>(folds)) + " peptide" + (folds == 1 ? "" : "s") +
           "; each fold needs a peptide of its own.";
  }

  void runGridSearch(const Param& grid, QuenarCrossValidation& validation, QuenarModel& model,
                     const std::vector<QuenarCrossValidation::Peptide>& records, Param& optimal,
                     const std::function<void(const String&, unsigned)>& debug)
  {
    // Built once before the loop, so a refused range throws before the first cross validation
    // starts.
    const std::vector<GridEntry> entries = enabledGrid(grid);
    const unsigned repeats = static_cast<unsigned>(grid.getValue("number_of_repeats").toInt());
    for (unsigned repeat = 1; repeat <= repeats; ++repeat)
    {
      debug("Repeat " + String(repeat) + " of " + String(repeats), 1);
      for (const GridEntry& entry : entries)
      {
        debug("Optimizing parameter '" + entry.parameter + "'", 1);
        // Starts from the best values so far instead of whatever the previous apply left in the
        // model.
        model.setParameters(optimal);
        // Clears the range of the previous parameter, so that apply varies just this one.
        validation.setOptions({});
        validation.setOption(entry.parameter, entry.option);
        // The result goes into `optimal`, from which the next parameter starts. With 2 repeats and
        // 14 enabled parameters this line runs 28 times.
        validation.apply(optimal, model, records);
      }
    }
  }
}
