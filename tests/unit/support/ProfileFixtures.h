#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DataValue.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace Tarvex::ProfileFixtures
{
  /// A spectrum at `rt` with the intensities at positions 0, 1, 2, ...
  inline MSSpectrum<Peak1D> profileOf(std::initializer_list<float> intensities, double rt = 0.0)
  {
    MSSpectrum<Peak1D> spectrum;
    spectrum.setRT(rt);
    double position = 0.0;
    // The post-increment puts the first intensity at position 0, so {4, 1} becomes the peaks (0,
    // 4) and (1, 1).
    for (float intensity : intensities) spectrum.push_back(Peak1D(position++, intensity));
    return spectrum;
  }

  /// A spectrum at `rt` with the given (position, intensity) points.
  inline MSSpectrum<Peak1D> spectrumOf(std::initializer_list<std::pair<double, float>> points, double rt = 0.0)
  {
    MSSpectrum<Peak1D> spectrum;
    spectrum.setRT(rt);
    for (const auto& [position, intensity] : points) spectrum.push_back(Peak1D(position, intensity));
    return spectrum;
  }

  /// A profile spectrum of `count` points from `first` in steps of `step` with the intensities
  /// shape(position), such as a Test::GaussianPeak.
  template <typename ShapeT>
  MSSpectrum<Peak1D> sampledProfile(const ShapeT& shape, double first, double step, std::size_t count)
  {
    MSSpectrum<Peak1D> spectrum;
    for (std::size_t i = 0; i < count; ++i)
    {
      const double position = first + static_cast<double>(i) * step;
      spectrum.push_back(Peak1D(position, static_cast<float>(shape(position))));
    }
    spectrum.setType(SpectrumSettings::PROFILE);
    return spectrum;
  }

  /// A peak picker with `values` over its defaults and its logs off; `quiet` is the switch of
  /// its noise estimator's log messages.
  template <typename PickerT>
  PickerT pickerWith(const char* quiet, std::initializer_list<std::pair<const char*, DataValue>> values)
  {
    PickerT picker;
    picker.setLogType(ProgressLogger::NONE);
    Param parameters = picker.getParameters();
    parameters.setValue(quiet, "false");
    for (const auto& [key, value] : values) parameters.setValue(key, value);
    picker.setParameters(parameters);
    return picker;
  }

  inline std::vector<float> intensitiesOf(const MSSpectrum<Peak1D>& spectrum)
  {
    std::vector<float> values;
    for (const Peak1D& peak : spectrum) values.push_back(peak.getIntensity());
    return values;
  }
}
