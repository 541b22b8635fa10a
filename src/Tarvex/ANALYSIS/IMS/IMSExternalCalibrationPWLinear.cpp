/*
 * Calibration curve of straight lines between knots. fit_ merges the points into knots, evaluate_
 * interpolates between the two knots around an intensity, and the store and restore methods carry
 * the knots through a feature's meta values. Evaluation relies on at least two knots with strictly
 * rising intensities; both fit_ and restoreParameters_ establish this before they replace knots_.
 */
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>

#include <algorithm>

namespace Tarvex
{
  namespace
  {
    // Knots count from 0, so the first intensity is under "Calibration:intensity_0".
    String knotKey(const char* what, std::size_t i)
    {
      return IMSExternalCalibrationBase::curve_key_ + ":" + what + "_" + String(static_cast<unsigned long long>(i));
    }

    const String& countKey()
    {
      static const String key = IMSExternalCalibrationBase::curve_key_ + ":points";
      return key;
    }
  }

  IMSExternalCalibrationPWLinear::IMSExternalCalibrationPWLinear()
      : IMSExternalCalibrationBase("IMSExternalCalibrationPWLinear")
  {
    defaultsToParam_();
  }

  // The range arguments go unused because the first and last knots already lie at its ends.
  bool IMSExternalCalibrationPWLinear::fit_(const std::vector<CalibrationPoint>& points, double, double)
  {
    std::vector<CalibrationPoint> sorted(points);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.intensity < b.intensity; });
    std::vector<CalibrationPoint> knots;
    // Points of equal intensity become one knot with their mean concentration: (10, 1), (20, 2),
    // (20, 4), (30, 5) gives (10, 1), (20, 3), (30, 5). The loop relies on calibrationPoints
    // dropping NaN, which is unequal to itself and would keep last from advancing.
    for (std::size_t first = 0; first < sorted.size();)
    {
      std::size_t last = first;
      double sum = 0.0;
      for (; last < sorted.size() && sorted[last].intensity == sorted[first].intensity; ++last)
        sum += sorted[last].concentration;
      knots.push_back({sorted[first].intensity, sum / static_cast<double>(last - first)});
      first = last;
    }
    // One knot makes no segment; returning here keeps the previous knots.
    if (knots.size() < 2) return false;
    knots_ = std::move(knots);
    return true;
  }

  // Only the inner knots are searched, so right has a left neighbour and is never the end
  // iterator. For the knots (10, 1), (20, 3), (30, 5), intensity 25 falls between the last two and
  // gives 3 + 2 * 5 / 10 = 4, and 30 still uses that segment.
  double IMSExternalCalibrationPWLinear::evaluate_(double intensity) const
  {
    // The segment whose right knot is the first one above the intensity (the last at the end).
    auto right = std::upper_bound(knots_.begin() + 1, knots_.end() - 1, intensity,
                                  [](double value, const CalibrationPoint& knot) { return value < knot.intensity; });
    const CalibrationPoint& a = *(right - 1);
    const CalibrationPoint& b = *right;
    // Strictly rising intensities keep the divisor above zero.
    return a.concentration + (b.concentration - a.concentration) * (intensity - a.intensity) / (b.intensity - a.intensity);
  }

  void IMSExternalCalibrationPWLinear::storeParameters_(MetaInfoInterface& target) const
  {
    target.setMetaValue(countKey(), static_cast<unsigned long long>(knots_.size()));
    for (std::size_t i = 0; i < knots_.size(); ++i)
    {
      target.setMetaValue(knotKey("intensity", i), knots_[i].intensity);
      target.setMetaValue(knotKey("concentration", i), knots_[i].concentration);
    }
  }

  void IMSExternalCalibrationPWLinear::restoreParameters_(const BaseFeature& feature, double min_intensity,
                                                          double max_intensity)
  {
    // Other kinds of curve store their values under the same prefix, so the kind is checked before
    // the knots are read.
    if (feature.getMetaValue(curve_key_).toString() != getCurveType())
      storedProblem_(feature, curve_key_, "the kind is not '" + getCurveType() + "'");
    // Every knot takes two meta values, so the count is bounded by what the feature holds.
    const long long count =
        storedInteger_(feature, countKey(), 2, static_cast<long long>(feature.metaValues().size() / 2));
    // Filled apart from knots_, so that an exception halfway leaves the current knots whole.
    std::vector<CalibrationPoint> knots;
    for (long long i = 0; i < count; ++i)
    {
      const std::size_t index = static_cast<std::size_t>(i);
      const CalibrationPoint knot{storedNumber_(feature, knotKey("intensity", index)),
                                  storedNumber_(feature, knotKey("concentration", index))};
      if (!knots.empty() && !(knot.intensity > knots.back().intensity))
        storedProblem_(feature, knotKey("intensity", index), "the intensities must rise from knot to knot");
      knots.push_back(knot);
    }
    // The base class admits intensities by the stored range, so the knots have to span exactly
    // that range. The exact comparison holds for a stored fit, as both sides come from the same
    // points.
    if (knots.front().intensity != min_intensity || knots.back().intensity != max_intensity)
      storedProblem_(feature, countKey(), "the knots must run from the smallest to the largest intensity of the range");
    knots_ = std::move(knots);
  }

  void IMSExternalCalibrationPWLinear::describe_(std::vector<String>& fields) const
  {
    fields.push_back("points");
    fields.push_back(String(static_cast<unsigned long long>(knots_.size())));
    // Labels and values alternate, with the knots in order of rising intensity.
    for (const CalibrationPoint& knot : knots_)
    {
      fields.push_back("intensity");
      fields.push_back(String(knot.intensity));
      fields.push_back("concentration");
      fields.push_back(String(knot.concentration));
    }
  }
}
