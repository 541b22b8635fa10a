#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <vector>

namespace Tarvex
{
  /// MS-Numpress coding of numeric arrays (linear prediction, positive integer, short
  /// logged float), optionally followed by zlib, as Base64 text. Wraps Debian's libmsnumpress.
  class MSNumpressCoder
  {
  public:
    enum NumpressCompression
    {
      NONE = 0,
      LINEAR = 1,
      PIC = 2,
      SLOF = 3,
      SIZE_OF_NUMPRESSCOMPRESSION
    };

    /// "none", "linear", "pic", "slof".
    static const char* const NamesOfNumpressCompression[SIZE_OF_NUMPRESSCOMPRESSION];

    struct NumpressConfig
    {
      NumpressCompression np_compression = NONE;
      /// Fixed point of linear and slof coding; used when estimate_fixed_point is false.
      double numpressFixedPoint = 0.0;
      /// Largest relative error accepted after a decode check; 0 or less skips the check.
      double numpressErrorTolerance = 1e-4;
      bool estimate_fixed_point = true;
      /// For linear coding: the absolute m/z accuracy to keep (a coarser, smaller code);
      /// negative means the most precise fixed point.
      double linear_fp_mass_acc = -1.0;

      /// Sets the method from its name (see NamesOfNumpressCompression); unknown names throw
      /// Exception::InvalidValue.
      void setCompression(const String& name);
    };

    /// Encodes `in` (zlib-compressed too when `zlib_compression`) as Base64 into `result`.
    /// `result` is left empty when nothing was encoded: no method set, an empty input, or a
    /// decode check that exceeded the error tolerance (callers then store the plain array).
    void encodeNP(const std::vector<double>& in, String& result, bool zlib_compression,
                  const NumpressConfig& config) const;
    void encodeNP(const std::vector<float>& in, String& result, bool zlib_compression,
                  const NumpressConfig& config) const;

    /// Decodes Base64 text written by encodeNP; throws Exception::ConversionError on
    /// undecodable input.
    void decodeNP(const String& in, std::vector<double>& out, bool zlib_compression,
                  const NumpressConfig& config) const;

    /// The numpress bytes alone (no Base64, no zlib).
    void encodeNPRaw(const std::vector<double>& in, std::string& result, const NumpressConfig& config) const;
    void decodeNPRaw(const std::string& in, std::vector<double>& out, const NumpressConfig& config) const;
  };
}
