/*
 * Turns the peaks and extra arrays of a spectrum or chromatogram into encoded text, then writes
 * that text as a binaryDataArrayList. The two steps are kept apart: encodeArrays_ is const and
 * produces no output, so it can run ahead on several threads, while writeDataArrayList_ puts
 * finished texts into the document in order. Both walk the container in the same order (positions,
 * intensities, float, integer, string arrays), and a text is matched to its array by position
 * alone. The writing step works out precision and compression terms again from the file options,
 * so these must not change between the two steps.
 */
#pragma once
// MzMLHandler writing: binary data arrays.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Binary data arrays

  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::peakArrayIs32Bit_(const String& array_type) const
  {
    // The encoder asks here to pick float or double, and the writer asks again to pick the
    // precision term, so the bytes and their label agree. Only "intensity" is told apart, so "mz"
    // and "time" give the same answer: encodeArrays_ can pass "mz" for a chromatogram whose array
    // is later written as "time".
    return ((array_type == "intensity" && file_options_.getIntensity32Bit()) || file_options_.getMz32Bit()) &&
           file_options_.getNumpressConfigurationMassTime().np_compression == MSNumpressCoder::NONE;
  }

  // Fills texts by slot: 0 holds positions, 1 intensities, 2 and up the extra arrays. With two
  // float arrays and one integer array, the floats land in slots 2 and 3 and the integers in slot
  // 4. An empty extra array still takes its slot, otherwise later arrays would be written with the
  // wrong text.
  template <typename PeakMapT>
  template <typename ContainerT>
  typename MzMLHandler<PeakMapT>::EncodedArrays MzMLHandler<PeakMapT>::encodeArrays_(const ContainerT& container) const
  {
    EncodedArrays encoded;
    encoded.texts.reserve(2 + container.getFloatDataArrays().size() + container.getIntegerDataArrays().size() +
                          container.getStringDataArrays().size());
    const bool compress = file_options_.getCompression();
    MSNumpressCoder numpress;

    // The peak arrays: positions (or times), then intensities.
    for (int which = 0; which < 2; ++which)
    {
      const bool intensity = which == 1;
      const bool narrow = peakArrayIs32Bit_(intensity ? "intensity" : "mz");
      const auto& config = intensity ? file_options_.getNumpressConfigurationIntensity()
                                     : file_options_.getNumpressConfigurationMassTime();
      String text;
      // Generic over the vector type, so that one body serves both the float and the double buffer
      // declared below. The result goes into text, captured by reference and fresh for each of the
      // two arrays.
      auto encode = [&](auto& values) {
        for (const auto& peak : container)
        {
          values.push_back(static_cast<typename std::decay_t<decltype(values)>::value_type>(
              intensity ? peak.getIntensity() : peak.getPos()));
        }
        if (config.np_compression != MSNumpressCoder::NONE) numpress.encodeNP(values, text, compress, config);
        // Set between the two attempts, because a non-empty text means numpress only at this
        // point. With numpress switched off, or when it yields nothing, text is still empty here
        // and the next line falls back to Base64.
        encoded.numpress[which] = !text.empty();
        if (text.empty()) base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      };
      if (narrow)
      {
        std::vector<float> values;
        values.reserve(container.size());
        encode(values);
      }
      else
      {
        std::vector<double> values;
        values.reserve(container.size());
        encode(values);
      }
      encoded.texts.push_back(std::move(text));
    }

    // Extra arrays, widened to 64 bits; never numpress.
    for (const auto& array : container.getFloatDataArrays())
    {
      std::vector<double> values(array.begin(), array.end());
      String text;
      base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      encoded.texts.push_back(std::move(text));
    }
    for (const auto& array : container.getIntegerDataArrays())
    {
      // A fixed 64-bit type keeps the bytes in line with the "64-bit integer" term that
      // writeDataArrayList_ gives these arrays.
      std::vector<std::int64_t> values(array.begin(), array.end());
      String text;
      base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      encoded.texts.push_back(std::move(text));
    }
    for (const auto& array : container.getStringDataArrays())
    {
      String text;
      base64_codec_.encodeStrings(array, text, compress, true);
      encoded.texts.push_back(std::move(text));
    }
    return encoded;
  }

  // The container must be the one that encoded was made from, since its array counts decide which
  // texts are read. At least two texts must exist, so the default EncodedArrays that encodeBlock_
  // leaves for an empty spectrum does not qualify. An owner of "sp" means a spectrum; any other
  // value is written as a chromatogram.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::writeDataArrayList_(XMLWriter& xml, const ContainerT& container, std::size_t index,
                                                  const MzMLValidator& validator, const EncodedArrays& encoded,
                                                  const String& owner)
  {
    using namespace MzMLWriting;
    const auto& floats = container.getFloatDataArrays();
    const auto& integers = container.getIntegerDataArrays();
    const auto& strings = container.getStringDataArrays();
    xml.startAt(4, "binaryDataArrayList").attribute("count", 2 + floats.size() + integers.size() + strings.size()).open();
    const bool spectrum = owner == "sp";
    writeEncodedArray_(xml, encoded.texts[0], peakArrayIs32Bit_(spectrum ? "mz" : "time"), encoded.numpress[0],
                       spectrum ? "mz" : "time");
    writeEncodedArray_(xml, encoded.texts[1], peakArrayIs32Bit_("intensity"), encoded.numpress[1], "intensity");

    // The last argument is false because extra arrays never pass through numpress, even when the
    // intensity configuration asks for it.
    const MzMLHandlerHelper::Term extra_term =
        MzMLHandlerHelper::getCompressionTerm_(file_options_, file_options_.getNumpressConfigurationIntensity(), false);
    const String path = spectrum
                            ? "/mzML/run/spectrumList/spectrum/binaryDataArrayList/binaryDataArray/cvParam/@accession"
                            : "/mzML/run/chromatogramList/chromatogram/binaryDataArrayList/binaryDataArray/cvParam/"
                              "@accession";
    // An array without processing records of its own yields an empty string, which
    // writeExtraArray_ takes as the sign to leave out dataProcessingRef.
    auto ref = [&](const MetaInfoDescription& array, const char* kind, std::size_t j) {
      if (array.getDataProcessing().empty()) return String();
      return arrayProcessingId(owner.c_str(), index, kind, j);
    };
    // Slots 0 and 1 were the peak arrays. The index runs on across the three loops, so their order
    // has to stay that of encodeArrays_.
    std::size_t text_index = 2;
    for (std::size_t j = 0; j < floats.size(); ++j)
    {
      writeExtraArray_(xml, floats[j], encoded.texts[text_index++], {"MS:1000523", "64-bit float"},
                       ref(floats[j], "bi", j), extra_term, true, path, validator);
    }
    for (std::size_t j = 0; j < integers.size(); ++j)
    {
      writeExtraArray_(xml, integers[j], encoded.texts[text_index++], {"MS:1000522", "64-bit integer"},
                       ref(integers[j], "bii", j), extra_term, true, path, validator);
    }
    for (std::size_t j = 0; j < strings.size(); ++j)
    {
      writeExtraArray_(xml, strings[j], encoded.texts[text_index++], {"MS:1001479", "null-terminated ASCII string"},
                       ref(strings[j], "bis", j), extra_term, false, path, validator);
    }
    xml.endAt(4);
  }

  // Writes one peak array. The numpress flag tells how this text was really encoded, which can
  // differ from the configuration when numpress gave no output.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeEncodedArray_(XMLWriter& xml, const String& text, bool is_32_bit, bool numpress,
                                                 const String& array_type)
  {
    using namespace MzMLWriting;
    // The array-type term; the intensity line alone closes without a blank.
    auto type_line = [&](unsigned int depth) {
      if (array_type == "mz")
      {
        startTerm(xml, depth, "MS:1000514", "m/z array");
        addUnit(xml, unit_mz);
        xml.empty(Close::spaced);
      }
      else if (array_type == "time")
      {
        startTerm(xml, depth, "MS:1000595", "time array");
        addUnit(xml, unit_second);
        xml.empty(Close::spaced);
      }
      else
      {
        startTerm(xml, depth, "MS:1000515", "intensity array");
        addUnit(xml, Unit{"MS:1000131", "number of detector counts", "MS"});
        xml.empty(Close::tight);
      }
    };
    // Checked before the first tag goes out, so an unknown type throws without leaving a
    // half-written element. It also means that the last branch of type_line is reached for
    // "intensity" alone.
    if (array_type != "mz" && array_type != "time" && array_type != "intensity")
    {
      throw Exception::InvalidValue("FORMAT/HANDLERS/MzMLHandler", __LINE__, "<unknown>",
                                    "Unknown array type: " + array_type);
    }
    const auto& config = array_type == "intensity" ? file_options_.getNumpressConfigurationIntensity()
                                                   : file_options_.getNumpressConfigurationMassTime();
    xml.startAt(5, "binaryDataArray").attribute("encodedLength", text.size()).open();
    type_line(6);
    // A numpress text is labelled 64-bit even if the values came from a float buffer. For example,
    // 32-bit intensities with numpress set for intensity alone give is_32_bit true and numpress
    // true, and the 64-bit term is written.
    if (numpress || !is_32_bit)
    {
      term(xml, 6, "MS:1000523", "64-bit float");
    }
    else
    {
      term(xml, 6, "MS:1000521", "32-bit float");
    }
    compressionTerm(xml, 6, MzMLHandlerHelper::getCompressionTerm_(file_options_, config, numpress));
    xml.startAt(6, "binary").encodedContent(text);
    xml.endAt(5);
  }

  template <typename PeakMapT>
  template <typename ArrayT>
  void MzMLHandler<PeakMapT>::writeExtraArray_(XMLWriter& xml, const ArrayT& array, const String& text,
                                               const MzMLHandlerHelper::Term& precision, const String& ref,
                                               const MzMLHandlerHelper::Term& compression, bool use_cv_name,
                                               const String& path, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // An extra array may differ in length from the peak arrays, so it states its own arrayLength;
    // writeEncodedArray_ leaves that attribute out.
    xml.startAt(5, "binaryDataArray").attribute("arrayLength", array.size()).attribute("encodedLength", text.size());
    // Without a processing reference the tag keeps a blank before ">".
    if (ref.empty())
    {
      xml.open(Close::spaced);
    }
    else
    {
      xml.attribute("dataProcessingRef", ref).open();
    }
    term(xml, 6, precision.accession, precision.name);
    compressionTerm(xml, 6, compression);
    ControlledVocabulary::CVTerm name_term;
    // String arrays pass use_cv_name as false and skip the lookup. The id then stays empty, just
    // as it does for a name that matches no term, and the array's name is kept as the value of the
    // non-standard term instead.
    if (use_cv_name) name_term = findChildTermByName_("MS:1000513", array.getName());
    if (!name_term.id.empty())
    {
      foundTerm(xml, 6, name_term);
    }
    else
    {
      term(xml, 6, "MS:1000786", "non-standard data array", array.getName());
    }
    emitMetaParams_(xml, array, 6, path, validator);
    xml.startAt(6, "binary").encodedContent(text);
    xml.endAt(5);
  }
}
