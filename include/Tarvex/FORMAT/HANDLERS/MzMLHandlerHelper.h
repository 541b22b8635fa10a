#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/FORMAT/MSNumpressCoder.h>
#include <Tarvex/FORMAT/PeakFileOptions.h>
#include <Tarvex/FORMAT/XMLWriter.h>
#include <Tarvex/METADATA/MetaInfoDescription.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Tarvex::Internal
{
  /// Decoding of the binaryDataArray elements of mzML: the record of one array, the
  /// vocabulary terms that describe its encoding, and the decoding itself.
  class MzMLHandlerHelper
  {
  public:
    /// One binaryDataArray element: its text, its encoding and, after decoding, its values.
    struct BinaryData
    {
      enum Precision
      {
        PRE_NONE,
        PRE_32,
        PRE_64
      };
      enum DataType
      {
        DT_NONE,
        DT_FLOAT,
        DT_INT,
        DT_STRING
      };

      String base64;
      Precision precision = PRE_NONE;
      std::size_t size = 0; ///< "arrayLength", else the element's "defaultArrayLength"
      bool compression = false;
      DataType data_type = DT_NONE;
      std::vector<float> floats_32;
      std::vector<double> floats_64;
      std::vector<std::int32_t> ints_32;
      std::vector<std::int64_t> ints_64;
      std::vector<String> decoded_char;
      MetaInfoDescription meta;
      MSNumpressCoder::NumpressCompression np_compression = MSNumpressCoder::NONE;
      /// Accession of a compression term that cannot be decoded (decoding then fails).
      String unsupported_compression;
    };

    /// Decodes the Base64 text of every record into the list its data type and precision
    /// select, inflating and undoing MS-Numpress coding as the record says. Afterwards
    /// each record's `size` is at most the number of values decoded into it. Throws
    /// Exception::ParseError naming the array and what is wrong; `skip_xml_checks` is
    /// accepted for the callers' sake (the text is always checked).
    static void decodeBase64Arrays(std::vector<BinaryData>& data, bool skip_xml_checks = false);

    /// Applies a precision, data type, compression or "non-standard data array" term to
    /// the last record; returns false (and changes nothing) for any other accession.
    static bool handleBinaryDataArrayCVParam(std::vector<BinaryData>& data, const String& accession,
                                             const String& value, const String& name);

    /// Sets `index` to the record named `name` and `precision_64` to whether it holds
    /// 64-bit values; leaves both unchanged when no record has that name.
    static void computeDataProperties_(const std::vector<BinaryData>& data, bool& precision_64, int& index,
                                       const String& name);

    // Writing
    /// A PSI-MS term of the writer: accession and name.
    struct Term
    {
      const char* accession;
      const char* name;
    };

    /// The compression term of one array: the MS-Numpress method of `config` (followed by
    /// zlib when the options compress) when `use_numpress` and the config names one, else zlib
    /// or no compression.
    static Term getCompressionTerm_(const PeakFileOptions& options, const MSNumpressCoder::NumpressConfig& config,
                                    bool use_numpress);

    /// Closes the run and the mzML element and, when the options ask for an index, writes the
    /// index of the offsets, its offset and the SHA-1 checksum of the document up to the end
    /// of the "fileChecksum" start tag, then closes indexedmzML. The index needs a stream
    /// writing through a ChecksumStreamBuf; other streams raise Exception::IllegalArgument.
    static void writeFooter_(XMLWriter& xml, const PeakFileOptions& options,
                             const std::vector<std::pair<std::string, long>>& spectrum_offsets,
                             const std::vector<std::pair<std::string, long>>& chromatogram_offsets);

  private:
    static void decodeOne_(BinaryData& record);
  };
}
