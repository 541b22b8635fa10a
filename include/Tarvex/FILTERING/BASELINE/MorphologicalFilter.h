#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/METADATA/SpectrumSettings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <vector>

namespace Tarvex
{
  /// Grey-scale morphology over the intensities of profile spectra with a flat, centred
  /// structuring element of an odd number of points, clipped at both ends of the spectrum.
  ///
  /// Parameters:
  /// - "method": "identity", "erosion", "dilation", "opening", "closing", "gradient" (D - E),
  ///   "tophat" (x - opening), "bothat" (closing - x), "erosion_simple" or "dilation_simple"
  ///   (direct computation) (default "identity");
  /// - "struc_elem_length": length of the structuring element (default 3.0);
  /// - "struc_elem_unit": "Thomson" (the length is in peak-position units, the drift time in
  ///   IMS maps) or "DataPoints" (default "Thomson").
  ///
  /// Erosion and dilation run in a constant number of comparisons per point (van Herk /
  /// Gil-Werman blocks) wherever the spectrum is longer than the element; the work buffers are
  /// shared by all filters of the process, so filtering runs on one thread at a time.
  class MorphologicalFilter : public DefaultParamHandler, public ProgressLogger
  {
  public:
    static constexpr std::array<const char*, 10> methods{
        "identity", "erosion", "dilation", "opening", "closing",
        "gradient", "tophat", "bothat", "erosion_simple", "dilation_simple"};

    MorphologicalFilter() : DefaultParamHandler("MorphologicalFilter")
    {
      defaults_.setValue("struc_elem_length", 3.0,
                         "Length of the structuring element. This should be wider than the expected peak width.");
      defaults_.setValue("struc_elem_unit", "Thomson",
                         "The unit of the 'struc_elem_length' parameter: position units or data points.");
      defaults_.setValidStrings("struc_elem_unit", {"Thomson", "DataPoints"});
      defaults_.setValue("method", "identity",
                         "Method to use, the default is 'identity'.");
      defaults_.setValidStrings("method", StringList(methods.begin(), methods.end()));
      defaultsToParam_();
    }
    ~MorphologicalFilter() override = default;

    static bool isValidMethod(const String& method)
    {
      return std::find(methods.begin(), methods.end(), method) != methods.end();
    }

    /// Filters every spectrum of `map` in place; chromatograms are not touched.
    template <typename MapType>
    void filterAllSpectra(MapType& map)
    {
      checkMethod_();
      startProgress(0, static_cast<long long>(map.size()), "filtering baseline");
      for (std::size_t i = 0; i < map.size(); ++i)
      {
        filterSpectrum(map[i]);
        setProgress(static_cast<long long>(i));
      }
      endProgress();
    }

    /// Filters the intensities of one spectrum in place and marks it as a profile spectrum.
    /// Positions, peak order, meta data and stored ranges stay as they are.
    template <typename SpectrumType>
    void filterSpectrum(SpectrumType& spectrum)
    {
      checkMethod_();
      spectrum.setType(SpectrumSettings::PROFILE);
      if (spectrum.size() < 2) return;

      struc_size_ = elementSize_(spectrum);
      std::vector<float> result(spectrum.size(), 0.0f);
      filterIntensities(spectrum.begin(), spectrum.end(), result.begin());
      for (std::size_t i = 0; i < spectrum.size(); ++i) spectrum[i].setIntensity(result[i]);
    }

    /// Computes the operation of "method" over the intensities of the peaks [first, last) into
    /// `result` (room for as many floats), with the element size set by filterSpectrum
    /// (clamped to at least one point).
    template <typename PeakIterator, typename FloatIterator>
    void filterIntensities(PeakIterator first, PeakIterator last, FloatIterator result)
    {
      checkMethod_();
      const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
      const std::size_t s = struc_size_ > 0 ? static_cast<std::size_t>(struc_size_) : 1;
      applyMethod_(first, n, s, result);
      struc_size_ = 0;
    }

  protected:
    void updateMembers_() override
    {
      method_ = param_.getValue("method").toString();
      struc_elem_length_ = param_.getValue("struc_elem_length");
      struc_elem_unit_ = param_.getValue("struc_elem_unit").toString();
    }

    template <typename SpectrumType>
    int elementSize_(const SpectrumType& spectrum) const
    {
      const std::size_t n = spectrum.size();
      double size = struc_elem_length_;
      if (struc_elem_unit_ == "Thomson")
      {
        const double span = spectrum.back().getPos() - spectrum.front().getPos();
        size = span > 0.0 ? std::ceil(struc_elem_length_ * static_cast<double>(n - 1) / span) : 1.0;
      }
      else
      {
        size = std::trunc(size);
      }
      // A zero span or a meaningless length gives a one-point element; an element longer than
      // twice the spectrum covers every window anyway.
      const double largest = 2.0 * static_cast<double>(n) + 1.0;
      if (!(size >= 1.0)) size = 1.0;
      if (size > largest) size = largest;
      int s = static_cast<int>(size);
      if (s % 2 == 0) ++s;
      return s;
    }

    void checkMethod_() const
    {
      if (!isValidMethod(method_))
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "Unknown morphological method '" + method_ + "'.");
      }
    }

    template <typename PeakIterator, typename FloatIterator>
    void applyMethod_(PeakIterator first, std::size_t n, std::size_t s, FloatIterator result)
    {
      const String& m = method_;
      if (m == "identity")
      {
        for (std::size_t i = 0; i < n; ++i) result[i] = intensityOf_(first[i]);
        return;
      }
      if (m == "erosion") return erodeBlockwise_(first, n, s, result);
      if (m == "dilation") return dilateBlockwise_(first, n, s, result);
      if (m == "erosion_simple") return erodeNaive_(first, n, s, result);
      if (m == "dilation_simple") return dilateNaive_(first, n, s, result);

      std::vector<float>& stage = intermediateBuffer_();
      if (stage.size() < n) stage.resize(n);
      const float* staged = stage.data();
      if (m == "opening" || m == "tophat")
      {
        erodeBlockwise_(first, n, s, stage.begin());
        dilateBlockwise_(staged, n, s, result);
        if (m == "tophat")
          for (std::size_t i = 0; i < n; ++i) result[i] = intensityOf_(first[i]) - result[i];
      }
      else if (m == "closing" || m == "bothat")
      {
        dilateBlockwise_(first, n, s, stage.begin());
        erodeBlockwise_(staged, n, s, result);
        if (m == "bothat")
          for (std::size_t i = 0; i < n; ++i) result[i] = result[i] - intensityOf_(first[i]);
      }
      else // gradient
      {
        erodeBlockwise_(first, n, s, stage.begin());
        dilateBlockwise_(first, n, s, result);
        for (std::size_t i = 0; i < n; ++i) result[i] = result[i] - staged[i];
      }
    }

    template <typename In, typename Out>
    static void erodeNaive_(In x, std::size_t n, std::size_t s, Out out)
    {
      extremeNaive_(x, n, s, out, std::less<float>());
    }
    template <typename In, typename Out>
    static void dilateNaive_(In x, std::size_t n, std::size_t s, Out out)
    {
      extremeNaive_(x, n, s, out, std::greater<float>());
    }
    template <typename In, typename Out>
    static void erodeBlockwise_(In x, std::size_t n, std::size_t s, Out out)
    {
      extremeBlockwise_(x, n, s, out, std::less<float>());
    }
    template <typename In, typename Out>
    static void dilateBlockwise_(In x, std::size_t n, std::size_t s, Out out)
    {
      extremeBlockwise_(x, n, s, out, std::greater<float>());
    }

    /// Minimum (Better = less) or maximum (greater) over the clipped window of every point,
    /// scanning each window from its left end.
    template <typename In, typename Out, typename Better>
    static void extremeNaive_(In x, std::size_t n, std::size_t s, Out out, Better better)
    {
      const std::size_t h = (s - 1) / 2;
      for (std::size_t i = 0; i < n; ++i)
      {
        const std::size_t lo = i > h ? i - h : 0;
        const std::size_t hi = std::min(n - 1, i + h);
        float extreme = intensityOf_(x[lo]);
        for (std::size_t j = lo + 1; j <= hi; ++j)
        {
          const float v = intensityOf_(x[j]);
          if (better(v, extreme)) extreme = v;
        }
        out[i] = extreme;
      }
    }

    /// The same result in about three comparisons per point: blocks of s points, each split at
    /// its last point t into a forward run of extremes x[t+1..t+j] and a backward run
    /// x[t-k..t]; output t+h-k is the extreme of the two runs. Short spectra go to the direct
    /// computation.
    template <typename In, typename Out, typename Better>
    static void extremeBlockwise_(In x, std::size_t n, std::size_t s, Out out, Better better)
    {
      if (n <= s || n < 6) return extremeNaive_(x, n, s, out, better);

      auto ext = [&better](float a, float b) { return better(b, a) ? b : a; };
      std::vector<float>& g = blockBuffer_<In, Better>();
      if (g.size() < s) g.resize(s);
      const std::size_t h = (s - 1) / 2;

      // Left edge: out[0..h] are prefix extremes.
      float m = intensityOf_(x[0]);
      for (std::size_t j = 1; j < h; ++j) m = ext(m, intensityOf_(x[j]));
      for (std::size_t j = h; j < s; ++j)
      {
        m = ext(m, intensityOf_(x[j]));
        out[j - h] = m;
      }

      // One block ending at t writes out[t-h..t+h]; stops before the left end of x.
      auto block = [&](std::size_t t) {
        // g[j]: extreme of x[t+1 .. t+1+j]
        g[0] = intensityOf_(x[t + 1]);
        for (std::size_t j = 1; j + 1 < s; ++j) g[j] = ext(g[j - 1], intensityOf_(x[t + 1 + j]));
        float b = intensityOf_(x[t]);
        for (std::size_t k = 0; k + 1 < s && k <= t; ++k)
        {
          b = ext(b, intensityOf_(x[t - k]));
          out[t + h - k] = ext(b, g[s - 2 - k]); // window x[t-k .. t+s-1-k]
        }
        if (t + 1 >= s)
        {
          b = ext(b, intensityOf_(x[t + 1 - s]));
          out[t - h] = b;
        }
      };

      for (std::size_t t = s - 1; t + 1 <= n - s; t += s) block(t);
      block(n - s - 1);

      // Right edge: out[n-h-1..n-1] are suffix extremes.
      m = intensityOf_(x[n - 1]);
      for (std::size_t j = n - h; j + 1 < n; ++j) m = ext(m, intensityOf_(x[j]));
      for (std::size_t i = n - 1; i + h + 1 >= n; --i)
      {
        m = ext(m, intensityOf_(x[i - h]));
        out[i] = m;
      }
    }

    template <typename PeakT>
    static float intensityOf_(const PeakT& peak)
    {
      if constexpr (std::is_arithmetic_v<PeakT>)
        return static_cast<float>(peak);
      else
        return static_cast<float>(peak.getIntensity());
    }

    /// One process-wide buffer per block routine (erosion or dilation, peaks or floats as
    /// input); grown on demand, never shrunk.
    template <typename In, typename Better>
    static std::vector<float>& blockBuffer_()
    {
      static std::vector<float> buffer;
      return buffer;
    }
    static std::vector<float>& intermediateBuffer_()
    {
      static std::vector<float> buffer;
      return buffer;
    }

    String method_ = "identity";
    double struc_elem_length_ = 3.0;
    String struc_elem_unit_ = "Thomson";
    /// Element size in points for the spectrum being filtered; 0 outside a call.
    int struc_size_ = 0;
  };
}
