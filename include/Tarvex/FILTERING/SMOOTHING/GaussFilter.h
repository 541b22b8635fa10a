#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/FILTERING/SMOOTHING/GaussFilterAlgorithm.h>
#include <Tarvex/KERNEL/MSChromatogram.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <iostream>
#include <vector>

namespace Tarvex
{
  /// Gaussian smoothing of spectra, chromatograms and whole maps. Positions never change.
  ///
  /// Parameters: "gaussian_width" (kernel width, 8 sigma, in position units), "ppm_tolerance"
  /// and "use_ppm_tolerance" (kernel width ppm_tolerance x position x 1e-5 at each point).
  class GaussFilter : public DefaultParamHandler, public ProgressLogger
  {
  public:
    GaussFilter();

    /// Smooths one spectrum in place and marks it as profile data. When the smoothing finds no
    /// signal (kernel narrower than the point spacing), a spectrum of 3 or more points keeps its
    /// intensities and a message goes to the standard error stream.
    template <typename PeakT>
    void smoothSpectrum(MSSpectrum<PeakT>& spectrum)
    {
      spectrum.setType(SpectrumSettings::PROFILE);
      std::vector<double>& positions_in = positions_in_;
      std::vector<double>& intensities_in = intensities_in_;
      std::vector<double>& positions_out = positions_out_;
      std::vector<double>& intensities_out = intensities_out_;
      positions_in.resize(spectrum.size());
      intensities_in.resize(spectrum.size());
      for (std::size_t i = 0; i < spectrum.size(); ++i)
      {
        positions_in[i] = spectrum[i].getPos();
        intensities_in[i] = spectrum[i].getIntensity();
      }
      const bool found_signal = gauss_algo_.smoothProfile(positions_in, intensities_in, positions_out, intensities_out);
      if (found_signal || spectrum.size() < 3)
      {
        using Intensity = decltype(spectrum[0].getIntensity());
        // the positions come back unchanged
        for (std::size_t i = 0; i < spectrum.size(); ++i)
          spectrum[i].setIntensity(static_cast<Intensity>(intensities_out[i]));
        return;
      }
      std::cerr << "Found no signal. The gaussian width is probably smaller than the spacing in your profile "
                   "data. Try to use a bigger width.";
      if (spectrum.getRT() > 0.0)
      {
        std::cerr << String(" The error occured in the spectrum with retention time ") + String(spectrum.getRT()) + ".\n";
      }
    }

    /// Smooths one chromatogram in place. Throws Exception::IllegalArgument in ppm mode.
    void smoothChromatogram(MSChromatogram<ChromatogramPeak>& chromatogram)
    {
      if (use_ppm_tolerance_)
      {
        throw Exception::IllegalArgument("FILTERING/SMOOTHING/GaussFilter", __LINE__, "<unknown>",
                                         "GaussFilter: Cannot use ppm tolerance on chromatograms");
      }
      MSSpectrum<ChromatogramPeak> points;
      points.assign(chromatogram.begin(), chromatogram.end());
      points.setRT(-1.0);
      smoothSpectrum(points);
      chromatogram.assign(points.begin(), points.end());
    }

    /// Smooths every spectrum, then every chromatogram.
    template <typename PeakT>
    void smoothMap(MSExperiment<PeakT>& map)
    {
      const long long spectra = static_cast<long long>(map.size());
      startProgress(0, spectra + static_cast<long long>(map.getChromatograms().size()), "smoothing data");
      for (long long i = 0; i < spectra; ++i)
      {
        smoothSpectrum(map[static_cast<std::size_t>(i)]);
        setProgress(i + 1);
      }
      long long done = spectra;
      for (auto& chromatogram : map.getChromatograms())
      {
        smoothChromatogram(chromatogram);
        setProgress(++done);
      }
      endProgress();
    }

    /// Finds the parameter of `parameters` (a full GaussFilter parameter set) from which no
    /// kernel can be built although it is within its bounds: a width that is not positive (or so
    /// small that the table spacing vanishes), or a ppm tolerance of 0 when use_ppm_tolerance is
    /// on. Returns false when there is none, else true with its name and the reason.
    static bool findUnusableParameter(const Param& parameters, String& name, String& reason);

  protected:
    /// Rebuilds the kernel table from the parameters.
    void updateMembers_() override;

    GaussFilterAlgorithm gauss_algo_;
    /// Kernel table spacing: 1/400 of the width, 50 values per sigma.
    double spacing_ = 0.0005;
    bool use_ppm_tolerance_ = false;

  private:
    // buffers of smoothSpectrum, kept from spectrum to spectrum
    std::vector<double> positions_in_, intensities_in_, positions_out_, intensities_out_;
  };
}
