/*
 * Turns the binary data arrays of mzML from Base64 text into vectors of numbers or strings.
 * handleBinaryDataArrayCVParam first records type, width, compression and name from the terms of
 * an array; decodeBase64Arrays then passes each record to decodeOne_, which undoes Base64, zlib
 * and MS-Numpress in that order and fills the vector that fits the type. All results stay in the
 * BinaryData record, and computeDataProperties_ finds a record by its name. The declared length is
 * only a hint: it bounds the inflated size, and the final size never exceeds what was decoded.
 */
#include <Tarvex/FORMAT/HANDLERS/MzMLHandlerHelper.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/Base64Decoder.h>
#include <Tarvex/FORMAT/ZlibInflater.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace Tarvex::Internal
{
  namespace
  {
    constexpr const char* kSource = "FORMAT/HANDLERS/MzMLHandlerHelper";

    // The message can name the array only if its name term was handled before decoding; otherwise
    // it says "unnamed array".
    [[noreturn]] void fail(const MzMLHandlerHelper::BinaryData& record, const String& message)
    {
      const String name = record.meta.getName().empty() ? String("unnamed array") : record.meta.getName();
      throw Exception::ParseError(kSource, __LINE__, "decodeBase64Arrays", String(),
                                  "binary data array '" + name + "': " + message);
    }

    /// Copies little-endian values out of raw bytes; the byte count must be a whole
    /// number of values.
    template <typename T>
    void copyValues(const MzMLHandlerHelper::BinaryData& record, const std::string& bytes, std::vector<T>& out)
    {
      // For 8-byte values, 24 bytes give three values, while 20 bytes are refused rather than cut
      // to two.
      if (bytes.size() % sizeof(T) != 0)
        fail(record, "the decoded data has " + String(static_cast<unsigned long>(bytes.size())) +
                         " bytes, which is not a multiple of the value width " +
                         String(static_cast<unsigned long>(sizeof(T))));
      out.resize(bytes.size() / sizeof(T));
      // memcpy puts no demand on the alignment of the bytes. The test keeps the possibly null
      // pointer of an empty vector away from it.
      if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
      if constexpr (std::endian::native == std::endian::big)
      {
        // On a big-endian machine the copied bytes are in the wrong order, so each value is
        // reversed in place.
        for (T& value : out)
        {
          auto* b = reinterpret_cast<unsigned char*>(&value);
          std::reverse(b, b + sizeof(T));
        }
      }
    }

    // Splits at zero bytes and keeps empty strings in between: "ab", two zero bytes and "c" give
    // "ab", an empty string and "c". A terminator at the very end adds no further string.
    void splitStrings(const std::string& bytes, std::vector<String>& out)
    {
      std::size_t start = 0;
      while (start < bytes.size())
      {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size(); // a last string without terminator
        out.emplace_back(bytes.data() + start, end - start);
        start = end + 1;
      }
    }

    // Any precision other than PRE_32 counts as 8 bytes, in line with decodeOne_, which reads such
    // numbers as 64-bit.
    std::size_t valueWidth(const MzMLHandlerHelper::BinaryData& record)
    {
      return record.precision == MzMLHandlerHelper::BinaryData::PRE_32 ? 4 : 8;
    }

    /// Inflated bytes allowed per declared value: numpress needs at most 5 bytes a value
    /// (after an 8-byte header); strings have no width, so they get a generous allowance.
    constexpr std::size_t kNumpressBytesPerValue = 5;
    constexpr std::size_t kNumpressHeaderBytes = 8;
    constexpr std::size_t kStringBytesPerValue = 256;
    /// The margin over the declared size, for files whose counts are only hints: an eighth
    /// more, plus 1 MiB, so small arrays inflate whatever their count says.
    constexpr std::size_t kInflateSlackBytes = std::size_t(1) << 20;

    // The declared length comes from the file and may be huge. Stopping at the maximum instead of
    // wrapping round keeps a huge count from giving a tiny limit; testing b first avoids a
    // division by zero.
    std::size_t saturatingProduct(std::size_t a, std::size_t b)
    {
      return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max()
                                                                         : a * b;
    }

    // Compares with a difference, because a + b itself could already have wrapped round.
    std::size_t saturatingSum(std::size_t a, std::size_t b)
    {
      return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
    }

    /// The most bytes a compressed array may inflate to, from its declared length.
    std::size_t inflateLimit(const MzMLHandlerHelper::BinaryData& record)
    {
      std::size_t expected = 0;
      if (record.np_compression != MSNumpressCoder::NONE)
        expected = saturatingSum(saturatingProduct(record.size, kNumpressBytesPerValue), kNumpressHeaderBytes);
      else if (record.data_type == MzMLHandlerHelper::BinaryData::DT_STRING)
        expected = saturatingProduct(record.size, kStringBytesPerValue);
      else
        expected = saturatingProduct(record.size, valueWidth(record));
      // For 1000 values of 8 bytes, 8000 expected bytes plus 1000 for the eighth plus 1048576 of
      // slack allow 1057576 bytes. With numpress the same count starts from 5008 instead of 8000.
      return saturatingSum(saturatingSum(expected, expected / 8), kInflateSlackBytes);
    }

    // zlib is true for the terms that stand for MS-Numpress and zlib together.
    struct NumpressTerm
    {
      const char* accession;
      MSNumpressCoder::NumpressCompression mode;
      bool zlib;
    };

    constexpr NumpressTerm kNumpressTerms[] = {
        {"MS:1002312", MSNumpressCoder::LINEAR, false}, {"MS:1002313", MSNumpressCoder::PIC, false},
        {"MS:1002314", MSNumpressCoder::SLOF, false},   {"MS:1002746", MSNumpressCoder::LINEAR, true},
        {"MS:1002747", MSNumpressCoder::PIC, true},     {"MS:1002748", MSNumpressCoder::SLOF, true},
    };
  }

  // Applies one term to the array added last, so the record must exist before its terms arrive.
  // Returns false, with nothing changed, when there is no record or the accession is not handled
  // here.
  bool MzMLHandlerHelper::handleBinaryDataArrayCVParam(std::vector<BinaryData>& data, const String& accession,
                                                       const String& value, const String& /*name*/)
  {
    if (data.empty()) return false;
    BinaryData& record = data.back();
    auto setType = [&record](BinaryData::DataType type, BinaryData::Precision precision) {
      record.data_type = type;
      record.precision = precision;
      return true;
    };
    if (accession == "MS:1000523") return setType(BinaryData::DT_FLOAT, BinaryData::PRE_64);
    if (accession == "MS:1000521") return setType(BinaryData::DT_FLOAT, BinaryData::PRE_32);
    if (accession == "MS:1000522") return setType(BinaryData::DT_INT, BinaryData::PRE_64);
    if (accession == "MS:1000519") return setType(BinaryData::DT_INT, BinaryData::PRE_32);
    if (accession == "MS:1001479") return setType(BinaryData::DT_STRING, BinaryData::PRE_NONE);
    if (accession == "MS:1000574")
    {
      record.compression = true;
      return true;
    }
    if (accession == "MS:1000576")
    {
      // Clears only the zlib flag; an MS-Numpress mode set by another term stays.
      record.compression = false;
      return true;
    }
    if (accession == "MS:1000786")
    {
      record.meta.setName(value);
      return true;
    }
    for (const NumpressTerm& term : kNumpressTerms)
    {
      if (accession != term.accession) continue;
      record.np_compression = term.mode;
      // The flag is set but not cleared here, so a separate zlib term combines with a plain
      // MS-Numpress term in either order.
      if (term.zlib) record.compression = true;
      return true;
    }
    return false;
  }

  // When no array has the name, index and precision_64 keep their old values, so the caller has to
  // preset index to something that means "not found".
  void MzMLHandlerHelper::computeDataProperties_(const std::vector<BinaryData>& data, bool& precision_64, int& index,
                                                 const String& name)
  {
    for (std::size_t i = 0; i < data.size(); ++i)
    {
      if (data[i].meta.getName() != name) continue;
      index = static_cast<int>(i);
      precision_64 = data[i].precision == BinaryData::PRE_64;
      return; // the first record of a name counts
    }
  }

  void MzMLHandlerHelper::decodeOne_(BinaryData& record)
  {
    // The counts below add up the 32-bit and 64-bit vectors, which is right only if the one not
    // filled is empty.
    record.floats_32.clear();
    record.floats_64.clear();
    record.ints_32.clear();
    record.ints_64.clear();
    record.decoded_char.clear();

    // Tested before the text is looked at, so an unsupported compression is reported for an empty
    // array too.
    if (!record.unsupported_compression.empty())
      fail(record, "the compression '" + record.unsupported_compression + "' is not supported");

    // Stays 0 for an array without text, which brings record.size down to 0 at the end.
    std::size_t decoded = 0;
    if (!record.base64.empty())
    {
      // Scratch buffers per thread: fresh large buffers for every array would cost page
      // faults and unmapping on every decode.
      thread_local std::string bytes;
      thread_local std::string inflated;
      try
      {
        Base64Decoder::decode(record.base64, bytes);
      }
      catch (const Exception::ConversionError& e)
      {
        fail(record, String("bad Base64 text: ") + e.what());
      }
      if (record.compression)
      {
        // The expected size only sizes the first buffer; numpress sizes are unknown.
        const std::size_t hint = record.np_compression == MSNumpressCoder::NONE &&
                                         record.data_type != BinaryData::DT_STRING
                                     ? saturatingProduct(record.size, valueWidth(record))
                                     : 0;
        try
        {
          // hint is a guess at the output size, while inflateLimit sets the most that is accepted.
          // Both follow from the declared length, so that length is quoted when inflating fails.
          ZlibInflater::inflate(bytes, inflated, hint, ZlibInflater::Backend::LIBDEFLATE, inflateLimit(record));
        }
        catch (const Exception::ConversionError& e)
        {
          fail(record, e.what() + String(" (declared length ") + String(static_cast<unsigned long>(record.size)) +
                           " values)");
        }
        // From here on bytes holds the input of the next stage, whether or not the array was
        // compressed. Swapping copies nothing and keeps both buffers for the next array.
        bytes.swap(inflated);
      }

      if (record.np_compression != MSNumpressCoder::NONE)
      {
        MSNumpressCoder::NumpressConfig config;
        config.np_compression = record.np_compression;
        std::vector<double> values;
        try
        {
          MSNumpressCoder().decodeNPRaw(bytes, values, config);
        }
        catch (const std::exception& e)
        {
          fail(record, String("MS-Numpress decoding failed: ") + e.what());
        }
        // MS-Numpress yields floating-point values, so a record without a type term is taken as a
        // float array; integer and string arrays are refused.
        if (record.data_type == BinaryData::DT_NONE) record.data_type = BinaryData::DT_FLOAT;
        if (record.data_type != BinaryData::DT_FLOAT) fail(record, "MS-Numpress coding of a non-float array");
        if (record.precision == BinaryData::PRE_32)
          record.floats_32.assign(values.begin(), values.end());
        else
        {
          // Covers a record without a width term, so that precision matches the vector filled
          // here.
          record.precision = BinaryData::PRE_64;
          record.floats_64.swap(values);
        }
        decoded = record.floats_32.size() + record.floats_64.size();
      }
      else
      {
        switch (record.data_type)
        {
        case BinaryData::DT_FLOAT:
          if (record.precision == BinaryData::PRE_32)
            copyValues(record, bytes, record.floats_32);
          else
            copyValues(record, bytes, record.floats_64);
          decoded = record.floats_32.size() + record.floats_64.size();
          break;
        case BinaryData::DT_INT:
          if (record.precision == BinaryData::PRE_32)
            copyValues(record, bytes, record.ints_32);
          else
            copyValues(record, bytes, record.ints_64);
          decoded = record.ints_32.size() + record.ints_64.size();
          break;
        case BinaryData::DT_STRING:
          splitStrings(bytes, record.decoded_char);
          decoded = record.decoded_char.size();
          break;
        case BinaryData::DT_NONE:
          fail(record, "the array has no precision or data type term");
        }
      }
    }
    // The smaller count wins: 100 declared and 80 decoded give 80; 100 declared and 120 decoded
    // give 100, though the vector still holds 120 values.
    record.size = std::min(record.size, decoded);
    record.base64.clear(); // the text is no longer needed (its buffer may serve again)
  }

  void MzMLHandlerHelper::decodeBase64Arrays(std::vector<BinaryData>& data, bool /*skip_xml_checks*/)
  {
    // An exception ends the loop: records before the bad one are decoded, and those after it still
    // hold their Base64 text.
    for (BinaryData& record : data) decodeOne_(record);
  }
}
