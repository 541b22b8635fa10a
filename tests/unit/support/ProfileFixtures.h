/*
 * Turns literal lists of numbers into one-dimensional spectra and reads the intensities back as a
 * plain vector, so that a test can state its input and its expected result side by side.
 */
#pragma once

#include <Tarvex/KERNEL/MSSpectrum.h>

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

  inline std::vector<float> intensitiesOf(const MSSpectrum<Peak1D>& spectrum)
  {
    std::vector<float> values;
    for (const Peak1D& peak : spectrum) values.push_back(peak.getIntensity());
    return values;
  }
}
