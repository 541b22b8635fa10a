/*
 * Estimates how well the fragmentation model predicts unseen peptides and searches a parameter
 * grid for the best setting. Records are split into folds by unmodified sequence; for each fold a
 * model is trained on the others and compared with the held-out spectra by cosine. apply builds
 * every grid combination, scores each by its mean held-out cosine and writes the winner's values
 * back. uniformCosines gives an untrained baseline on the same records.
 */
#include <Tarvex/ANALYSIS/ID/QuenarCrossValidation.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    [[noreturn]] void refuse(const String& message)
    {
      throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, message);
    }

    /// The candidate value in the type of the model's parameter.
    DataValue typedValue(const DataValue& current, double value)
    {
      // Keeps an integer parameter an integer, as grid values are always held as doubles.
      if (current.valueType() == DataValue::INT_VALUE) return DataValue(static_cast<long long>(std::llround(value)));
      return DataValue(value);
    }
  }

  std::vector<double> QuenarCrossValidation::Option::values() const
  {
    // Has to come first: comparisons with NaN are false, so NaN would slip through the checks
    // below.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(stepsize)) refuse("grid bounds and step must be finite");
    if (stepsize <= 0.0) refuse("the grid step must be greater than 0 (it is " + String::shortest(stepsize) + ")");
    if (min > max) refuse("the grid minimum " + String::shortest(min) + " lies above its maximum " + String::shortest(max));
    // The small slack makes up for rounding: 0.3 / 0.1 comes out just below 3, and without it the
    // grid from 0 to 0.3 would lose its last value.
    const double steps = std::floor((max - min) / stepsize + 1e-9);
    // Compared as a double, before the cast, because a huge count would not fit the integer type.
    if (steps + 1.0 > static_cast<double>(MAX_GRID_VALUES)) refuse("the grid has more than " + String(static_cast<unsigned long>(MAX_GRID_VALUES)) + " values");
    std::vector<double> result;
    for (size_t i = 0; i <= static_cast<size_t>(steps); ++i)
    {
      // Computed from the index, so rounding errors do not add up, and capped because 3 * 0.1 lies
      // slightly above 0.3.
      double value = std::min(min + static_cast<double>(i) * stepsize, max);
      if (type == INT) value = std::round(value);
      // Rounding can repeat a value; as they ascend, a look at the last one is enough. Integers
      // from 1 to 3 in steps of 0.5 give 1, 2, 3.
      if (result.empty() || result.back() != value) result.push_back(value);
    }
    return result;
  }

  QuenarCrossValidation::QuenarCrossValidation() : DefaultParamHandler("QuenarCrossValidation")
  {
    defaults_.setValue("number_of_folds", 5,
                       "Number of folds the records are split into (by peptide); at most the number of peptides.");
    defaults_.setMinInt("number_of_folds", 2);
    defaults_.setMaxInt("number_of_folds", MAX_FOLDS);
    defaultsToParam_();
  }

  // Checks every grid before storing any, so a refused call leaves the earlier options in place.
  void QuenarCrossValidation::setOptions(const std::map<String, Option>& options)
  {
    for (const auto& [name, option] : options)
    {
      try
      {
        option.values();
      }
      catch (const Exception::InvalidParameter& e)
      {
        refuse("grid of '" + name + "': " + e.what());
      }
    }
    options_ = options;
  }

  // Works on a copy, so a bad option neither replaces the old one nor touches the others.
  void QuenarCrossValidation::setOption(const String& name, const Option& option)
  {
    std::map<String, Option> options(options_);
    options[name] = option;
    setOptions(options);
  }

  // Numbers the peptides by first appearance and deals them out in turn. All records of a peptide,
  // modified or not, share a fold, so none is tested by a model trained on it. Peptides A, B, A, C
  // with two folds give 0, 1, 0, 0. folds returns the number really used.
  std::vector<size_t> QuenarCrossValidation::assignFolds(const std::vector<Peptide>& records, size_t& folds) const
  {
    std::map<String, size_t> peptide_of;
    std::vector<size_t> peptide(records.size());
    for (size_t i = 0; i < records.size(); ++i)
      peptide[i] = peptide_of.emplace(records[i].sequence.toUnmodifiedString(), peptide_of.size()).first->second;
    folds = std::min<size_t>(static_cast<size_t>(param_.getValue("number_of_folds").toInt()), peptide_of.size());
    std::vector<size_t> fold(records.size(), 0);
    // With one peptide nothing can be held out, and with no records the modulo below would divide
    // by zero.
    if (folds < 2) return fold;
    for (size_t i = 0; i < records.size(); ++i) fold[i] = peptide[i] % folds;
    return fold;
  }

  std::vector<double> QuenarCrossValidation::heldOutCosines(const Param& parameters, const std::vector<Peptide>& records) const
  {
    size_t folds = 0;
    const std::vector<size_t> fold = assignFolds(records, folds);
    // Records that cannot be predicted, with no positive charge or no sequence, keep 0.0 and still
    // count in the mean.
    std::vector<double> cosines(records.size(), 0.0);
    if (folds < 2) return cosines;
    QuenarModel prototype;
    prototype.setParameters(parameters);
    const double tolerance = prototype.getParameters().getValue("fragment_mass_tolerance");
    for (size_t held_out = 0; held_out < folds; ++held_out)
    {
      // Every fold starts from an untrained copy, so nothing learnt from its held-out records
      // carries over.
      QuenarModel model(prototype);
      for (size_t i = 0; i < records.size(); ++i)
      {
        if (fold[i] != held_out && records[i].charge > 0)
          model.train(records[i].spectrum, records[i].sequence, static_cast<unsigned int>(records[i].charge));
      }
      for (size_t i = 0; i < records.size(); ++i)
      {
        if (fold[i] != held_out || records[i].charge <= 0 || records[i].sequence.empty()) continue;
        MSSpectrum<RichPeak1D> predicted;
        model.getSpectrum(predicted, records[i].sequence, static_cast<unsigned int>(records[i].charge));
        cosines[i] = QuenarModel::cosine(predicted, records[i].spectrum, tolerance);
      }
    }
    return cosines;
  }

  // Needs no folds, since nothing is trained. Results line up with the records as in
  // heldOutCosines, so the two can be compared one by one.
  std::vector<double> QuenarCrossValidation::uniformCosines(const Param& parameters, const std::vector<Peptide>& records) const
  {
    QuenarModel model;
    model.setParameters(parameters);
    const double tolerance = model.getParameters().getValue("fragment_mass_tolerance");
    std::vector<double> cosines(records.size(), 0.0);
    for (size_t i = 0; i < records.size(); ++i)
    {
      if (records[i].charge <= 0 || records[i].sequence.empty()) continue;
      MSSpectrum<RichPeak1D> predicted;
      model.getUniformSpectrum(predicted, records[i].sequence, static_cast<unsigned int>(records[i].charge));
      cosines[i] = QuenarModel::cosine(predicted, records[i].spectrum, tolerance);
    }
    return cosines;
  }

  double QuenarCrossValidation::mean(const std::vector<double>& values)
  {
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  }

  // Takes a copy because it sorts. An even count averages the middle two: 1, 2, 4, 9 gives 3.
  double QuenarCrossValidation::median(std::vector<double> values)
  {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
  }

  double QuenarCrossValidation::score_(const Param& parameters, const std::vector<Peptide>& records) const
  {
    return mean(heldOutCosines(parameters, records));
  }

  double QuenarCrossValidation::apply(Param& optimal, const QuenarModel& model, const std::vector<Peptide>& records) const
  {
    // Every candidate is built and checked before the first training.
    Param start(model.getParameters());
    start.update(optimal);
    std::vector<std::pair<String, std::vector<double>>> grid;
    size_t combinations = 1;
    for (const auto& [name, option] : options_)
    {
      if (!start.exists(name)) refuse("the Quenar model has no parameter '" + name + "' to search");
      grid.emplace_back(name, option.values());
      combinations *= grid.back().second.size();
      // Checked after every factor, so the product is stopped long before it could overflow.
      if (combinations > MAX_GRID_VALUES) refuse("the grid has more than " + String(static_cast<unsigned long>(MAX_GRID_VALUES)) + " combinations");
    }
    std::vector<Param> candidates;
    // Without options the product is still 1, so an empty grid is told apart here and yields no
    // candidate.
    for (size_t combination = 0; combination < (grid.empty() ? 0 : combinations); ++combination)
    {
      Param candidate(start);
      size_t rest = combination;
      // Reads the combination number like digits, with the last option changing fastest. For sizes
      // 2 and 3, number 4 takes index 4 % 3 = 1 of the last option and then 1 % 2 = 1 of the
      // first.
      for (auto it = grid.rbegin(); it != grid.rend(); ++it)
      {
        const double value = it->second[rest % it->second.size()];
        rest /= it->second.size();
        candidate.setValue(it->first, typedValue(start.getValue(it->first), value));
      }
      // A throwaway model takes the candidate, so an invalid value shows up here and not after
      // hours of training.
      QuenarModel check;
      check.setParameters(candidate);
      candidates.push_back(check.getParameters());
    }

    size_t folds = 0;
    // Called just for the number of folds; the assignment itself is made again for each score.
    assignFolds(records, folds);
    if (candidates.empty() || folds < 2)
    {
      if (!candidates.empty()) Log_warn << "Cross validation needs records of at least two peptides; the parameters stay as they are." << std::endl;
      return folds < 2 ? 0.0 : score_(start, records);
    }
    size_t best = 0;
    double best_score = -1.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
      const double score = score_(candidates[i], records);
      String description;
      for (const auto& entry : grid) description += entry.first + "=" + candidates[i].getValue(entry.first).toString() + " ";
      Log_debug << "Cross validation: " << description << "mean held-out cosine " << score << std::endl;
      // Strictly greater, so the earliest combination wins a tie.
      if (score > best_score)
      {
        best_score = score;
        best = i;
      }
    }
    // Writes back the searched parameters alone; the rest of optimal stays as the caller passed
    // it.
    for (const auto& entry : grid) optimal.setValue(entry.first, candidates[best].getValue(entry.first));
    return best_score;
  }
}
