#include <Tarvex/FORMAT/MSNumpressCoder.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/Base64.h>
#include <Tarvex/FORMAT/Base64Decoder.h>
#include <Tarvex/FORMAT/ZlibInflater.h>

#include <MSNumpress.hpp>

#include <cmath>

namespace Tarvex
{
  namespace numpress = ms::numpress::MSNumpress;

  const char* const MSNumpressCoder::NamesOfNumpressCompression[SIZE_OF_NUMPRESSCOMPRESSION] = {"none", "linear",
                                                                                              "pic", "slof"};

  namespace
  {
    /// The numpress bytes of `in` by the method of `config`; the library may throw a text.
    std::size_t encodeWithLibrary(const std::vector<double>& in, const MSNumpressCoder::NumpressConfig& config,
                                  std::vector<unsigned char>& bytes)
    {
      const std::size_t n = in.size();
      double fixed_point = config.numpressFixedPoint;
      switch (config.np_compression)
      {
        case MSNumpressCoder::LINEAR:
          if (config.estimate_fixed_point)
          {
            fixed_point = config.linear_fp_mass_acc > 0.0
                              ? numpress::optimalLinearFixedPointMass(in.data(), n, config.linear_fp_mass_acc)
                              : numpress::optimalLinearFixedPoint(in.data(), n);
            // An unreachable accuracy gives a negative value: fall back to the safe maximum.
            if (fixed_point < 0.0) fixed_point = numpress::optimalLinearFixedPoint(in.data(), n);
          }
          bytes.resize(n * 5 + 8);
          return numpress::encodeLinear(in.data(), n, bytes.data(), fixed_point);
        case MSNumpressCoder::PIC:
          bytes.resize(n * 5);
          return numpress::encodePic(in.data(), n, bytes.data());
        case MSNumpressCoder::SLOF:
          if (config.estimate_fixed_point) fixed_point = numpress::optimalSlofFixedPoint(in.data(), n);
          bytes.resize(n * 2 + 8);
          return numpress::encodeSlof(in.data(), n, bytes.data(), fixed_point);
        default:
          return 0;
      }
    }

    double relativeError(double original, double decoded)
    {
      if (original == decoded) return 0.0;
      double scale = std::fabs(original);
      return scale > 0.0 ? std::fabs(original - decoded) / scale : std::fabs(decoded);
    }
  }

  void MSNumpressCoder::NumpressConfig::setCompression(const String& name)
  {
    for (int i = 0; i < SIZE_OF_NUMPRESSCOMPRESSION; ++i)
    {
      if (name == NamesOfNumpressCompression[i])
      {
        np_compression = static_cast<NumpressCompression>(i);
        return;
      }
    }
    throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                  "unknown numpress compression '" + name + "' (valid: none, linear, pic, slof)");
  }

  void MSNumpressCoder::encodeNPRaw(const std::vector<double>& in, std::string& result,
                                    const NumpressConfig& config) const
  {
    result.clear();
    if (in.empty() || config.np_compression == NONE) return;
    const std::size_t n = in.size();
    std::vector<unsigned char> bytes;
    std::size_t length = 0;
    // The library throws a text for values its method cannot hold (negative counts for pic):
    // nothing is encoded then, and the caller stores the plain array.
    try
    {
      length = encodeWithLibrary(in, config, bytes);
    }
    catch (const char*)
    {
      return;
    }
    result.assign(reinterpret_cast<const char*>(bytes.data()), length);

    if (config.numpressErrorTolerance > 0.0)
    {
      std::vector<double> check;
      try
      {
        decodeNPRaw(result, check, config);
      }
      catch (const Exception::ConversionError&)
      {
        check.clear();
      }
      bool good = check.size() == n;
      for (std::size_t i = 0; good && i < n; ++i)
      {
        // pic rounds to integers: judge it by the absolute error of the rounding.
        double error = config.np_compression == PIC ? std::fabs(in[i] - check[i]) - 0.5
                                                    : relativeError(in[i], check[i]);
        good = error <= config.numpressErrorTolerance;
      }
      if (!good) result.clear();
    }
  }

  namespace
  {
    [[noreturn]] void corrupt(const String& message)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, "MSNumpressCoder::decodeNPRaw",
                                       "corrupt numpress data: " + message);
    }

    /// Room for the values of an `n`-byte payload. The library writes what the payload says
    /// into the buffer without a bound, so every size is checked here first: a payload the
    /// method cannot produce is refused, and the buffer holds the most values the library
    /// may write (its documented bounds).
    std::size_t decodeCapacity(MSNumpressCoder::NumpressCompression method, std::size_t n)
    {
      auto bytes = [n] { return String(static_cast<unsigned long>(n)) + " bytes"; };
      switch (method)
      {
        case MSNumpressCoder::LINEAR:
          // An 8-byte fixed point, the first two values in 4 bytes each, then half bytes.
          if (n < 8 || (n > 8 && n < 12) || (n > 12 && n < 16))
            corrupt("a linear payload of " + bytes() + " (it has 8, 12 or at least 16 bytes)");
          return (n - 8) * 2;
        case MSNumpressCoder::PIC:
          return n * 2; // at least half a byte per value
        case MSNumpressCoder::SLOF:
          // An 8-byte fixed point, then 2 bytes per value.
          if (n < 8 || (n - 8) % 2 != 0) corrupt("a slof payload of " + bytes() + " (it has 8 bytes and 2 per value)");
          return (n - 8) / 2;
        default:
          throw Exception::ConversionError(__FILE__, __LINE__, "MSNumpressCoder::decodeNPRaw",
                                           "no numpress method given for decoding");
      }
    }
  }

  void MSNumpressCoder::decodeNPRaw(const std::string& in, std::vector<double>& out,
                                    const NumpressConfig& config) const
  {
    out.clear();
    if (in.empty()) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    const std::size_t capacity = decodeCapacity(config.np_compression, n);
    if (capacity == 0) return;
    out.resize(capacity);
    std::size_t count = 0;
    try
    {
      switch (config.np_compression)
      {
        case LINEAR: count = numpress::decodeLinear(bytes, n, out.data()); break;
        case PIC: count = numpress::decodePic(bytes, n, out.data()); break;
        default: count = numpress::decodeSlof(bytes, n, out.data()); break;
      }
    }
    catch (const char* message)
    {
      out.clear();
      corrupt(message);
    }
    if (count == static_cast<std::size_t>(-1) || count > capacity)
    {
      out.clear();
      corrupt("the payload decodes to more values than it can hold");
    }
    out.resize(count);
  }

  void MSNumpressCoder::encodeNP(const std::vector<double>& in, String& result, bool zlib_compression,
                                 const NumpressConfig& config) const
  {
    result.clear();
    std::string raw;
    encodeNPRaw(in, raw, config);
    if (raw.empty()) return;
    if (zlib_compression)
    {
      std::string compressed;
      Base64::compressBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), compressed);
      raw.swap(compressed);
    }
    Base64::encodeBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), result);
  }

  void MSNumpressCoder::encodeNP(const std::vector<float>& in, String& result, bool zlib_compression,
                                 const NumpressConfig& config) const
  {
    encodeNP(std::vector<double>(in.begin(), in.end()), result, zlib_compression, config);
  }

  void MSNumpressCoder::decodeNP(const String& in, std::vector<double>& out, bool zlib_compression,
                                 const NumpressConfig& config) const
  {
    std::string bytes;
    Base64Decoder::decode(in, bytes);
    if (zlib_compression)
    {
      std::string inflated;
      ZlibInflater::inflate(bytes, inflated);
      bytes.swap(inflated);
    }
    decodeNPRaw(bytes, out, config);
  }
}
