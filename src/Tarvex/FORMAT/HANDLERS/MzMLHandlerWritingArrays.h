/*
 * Turns the peaks and extra data arrays of one spectrum or chromatogram into mzML binaryDataArray
 * elements, in two separate stages. encodeArrays_ is const and does the costly encoding without
 * touching the stream, so it can run ahead of the writing; writeDataArrayList_ later wraps the
 * finished texts in XML. The stages meet in EncodedArrays, whose texts are told apart by position
 * alone. Both stages ask peakArrayIs32Bit_ for the width of the peak arrays, so neither the
 * options nor the container may change between encoding and writing.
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
    return ((array_type == "intensity" && file_options_.getIntensity32Bit()) || file_options_.getMz32Bit()) &&
           file_options_.getNumpressConfigurationMassTime().np_compression == MSNumpressCoder::NONE;
  }

  // Returns one text per array in the fixed order that writeDataArrayList_ reads back. With 2
  // float arrays, 1 integer array and 1 string array there are 6 texts: 0 and 1 for the peaks, 2
  // and 3 for the floats, 4 for the integers, 5 for the strings. An empty array still adds its
  // text, so later indexes do not shift.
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
      // Chromatogram times are looked up as "mz" here and as "time" when written. Both give the
      // same width, because peakArrayIs32Bit_ singles out only "intensity".
      const bool narrow = peakArrayIs32Bit_(intensity ? "intensity" : "mz");
      const auto& config = intensity ? file_options_.getNumpressConfigurationIntensity()
                                     : file_options_.getNumpressConfigurationMassTime();
      String text;
      // The generic parameter lets one body fill either a float or a double vector; the cast takes
      // its target type from the vector passed in.
      auto encode = [&](auto& values) {
        for (const auto& peak : container)
        {
          values.push_back(static_cast<typename std::decay_t<decltype(values)>::value_type>(
              intensity ? peak.getIntensity() : peak.getPos()));
        }
        // Base64 steps in when numpress is off or has left the text empty. The flag records which
        // of the two made the text, because the precision and compression terms written later must
        // describe the encoding really used, not the one configured.
        if (config.np_compression != MSNumpressCoder::NONE) numpress.encodeNP(values, text, compress, config);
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
      // Going from float to double loses nothing and matches the fixed 64-bit float term that
      // writeDataArrayList_ gives these arrays.
      std::vector<double> values(array.begin(), array.end());
      String text;
      base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      encoded.texts.push_back(std::move(text));
    }
    for (const auto& array : container.getIntegerDataArrays())
    {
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

  // An owner of "sp" selects the spectrum wording, any other value the chromatogram wording; with
  // index it also goes into the data processing ids. The encoded texts must come from
  // encodeArrays_ on this same container, as the first two are read in every case.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::writeDataArrayList_(std::ostream& os, const ContainerT& container, std::size_t index,
                                                  const MzMLValidator& validator, const EncodedArrays& encoded,
                                                  const String& owner)
  {
    using namespace MzMLWriting;
    const auto& floats = container.getFloatDataArrays();
    const auto& integers = container.getIntegerDataArrays();
    const auto& strings = container.getStringDataArrays();
    os << indent(4) << "<binaryDataArrayList count=\"" << 2 + floats.size() + integers.size() + strings.size()
       << "\">\n";
    const bool spectrum = owner == "sp";
    writeEncodedArray_(os, encoded.texts[0], peakArrayIs32Bit_(spectrum ? "mz" : "time"), encoded.numpress[0],
                       spectrum ? "mz" : "time");
    writeEncodedArray_(os, encoded.texts[1], peakArrayIs32Bit_("intensity"), encoded.numpress[1], "intensity");

    // One term serves all extra arrays. It is asked for with numpress false because encodeArrays_
    // never applies numpress to them, even when the intensities use it.
    const String extra_term =
        MzMLHandlerHelper::getCompressionTerm_(file_options_, file_options_.getNumpressConfigurationIntensity(), false);
    const String path = spectrum
                            ? "/mzML/run/spectrumList/spectrum/binaryDataArrayList/binaryDataArray/cvParam/@accession"
                            : "/mzML/run/chromatogramList/chromatogram/binaryDataArrayList/binaryDataArray/cvParam/"
                              "@accession";
    // An array without its own processing gets an empty string, so the attribute is left out.
    // Otherwise the id must equal one written in the dataProcessingList, so the kind codes passed
    // below cannot be changed on their own.
    auto ref = [&](const MetaInfoDescription& array, const char* kind, std::size_t j) {
      if (array.getDataProcessing().empty()) return String();
      return "dataProcessingRef=\"" + arrayProcessingId(owner.c_str(), index, kind, j) + "\"";
    };
    // Starts behind the two peak texts and runs on through all three loops, whose order must
    // therefore stay that of encodeArrays_.
    std::size_t text_index = 2;
    for (std::size_t j = 0; j < floats.size(); ++j)
    {
      writeExtraArray_(os, floats[j], encoded.texts[text_index++], "<cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\" />",
                       ref(floats[j], "bi", j), extra_term, true, path, validator);
    }
    for (std::size_t j = 0; j < integers.size(); ++j)
    {
      writeExtraArray_(os, integers[j], encoded.texts[text_index++], "<cvParam cvRef=\"MS\" accession=\"MS:1000522\" name=\"64-bit integer\" />",
                       ref(integers[j], "bii", j), extra_term, true, path, validator);
    }
    for (std::size_t j = 0; j < strings.size(); ++j)
    {
      // Passing false skips the vocabulary lookup, so a string array is written as a non-standard
      // data array under its own name.
      writeExtraArray_(os, strings[j], encoded.texts[text_index++],
                       "<cvParam cvRef=\"MS\" accession=\"MS:1001479\" name=\"null-terminated ASCII string\" />",
                       ref(strings[j], "bis", j), extra_term, false, path, validator);
    }
    os << indent(4) << "</binaryDataArrayList>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeEncodedArray_(std::ostream& os, const String& text, bool is_32_bit, bool numpress,
                                                 const String& array_type)
  {
    using namespace MzMLWriting;
    const char* type_line = nullptr;
    if (array_type == "mz")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000514\" name=\"m/z array\" unitAccession=\"MS:1000040\" "
                  "unitName=\"m/z\" unitCvRef=\"MS\" />";
    }
    else if (array_type == "time")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000595\" name=\"time array\" unitAccession=\"UO:0000010\" "
                  "unitName=\"second\" unitCvRef=\"UO\" />";
    }
    else if (array_type == "intensity")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000515\" name=\"intensity array\" "
                  "unitAccession=\"MS:1000131\" unitName=\"number of detector counts\" unitCvRef=\"MS\"/>";
    }
    else
    {
      // Thrown before this method has written anything, so an unknown type leaves no half-finished
      // binaryDataArray behind.
      throw Exception::InvalidValue("FORMAT/HANDLERS/MzMLHandler", __LINE__, "<unknown>",
                                    "Unknown array type: " + array_type);
    }
    const auto& config = array_type == "intensity" ? file_options_.getNumpressConfigurationIntensity()
                                                   : file_options_.getNumpressConfigurationMassTime();
    // No arrayLength is given: in mzML a peak array then has the default length stated by its
    // spectrum or chromatogram.
    os << indent(5) << "<binaryDataArray encodedLength=\"" << text.size() << "\">\n";
    os << indent(6) << type_line << "\n";
    // Numpress data decodes to doubles, so it is declared 64-bit even if the values were gathered
    // as floats. For example, 32-bit intensities packed with numpress get the 64-bit term, while
    // the same values in Base64 get the 32-bit one.
    if (numpress || !is_32_bit)
    {
      term(os, 6, "MS:1000523", "64-bit float");
    }
    else
    {
      term(os, 6, "MS:1000521", "32-bit float");
    }
    os << indent(6) << MzMLHandlerHelper::getCompressionTerm_(file_options_, config, numpress) << "\n";
    os << indent(6) << "<binary>" << text << "</binary>\n";
    os << indent(5) << "</binaryDataArray>\n";
  }

  template <typename PeakMapT>
  template <typename ArrayT>
  void MzMLHandler<PeakMapT>::writeExtraArray_(std::ostream& os, const ArrayT& array, const String& text,
                                               const String& precision_line, const String& ref,
                                               const String& compression_term, bool use_cv_name, const String& path,
                                               const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // The length is written out because an extra array need not have as many entries as there are
    // peaks. An empty ref only leaves a spare blank inside the tag.
    os << indent(5) << "<binaryDataArray arrayLength=\"" << array.size() << "\" encodedLength=\"" << text.size()
       << "\" " << ref << ">\n";
    os << indent(6) << precision_line << "\n";
    os << indent(6) << compression_term << "\n";
    // A default term has an empty id, so a skipped lookup and a failed one both end in the
    // non-standard branch, which keeps the array's name as the value.
    ControlledVocabulary::CVTerm name_term;
    if (use_cv_name) name_term = findChildTermByName_("MS:1000513", array.getName());
    if (!name_term.id.empty())
    {
      foundTerm(os, 6, name_term);
    }
    else
    {
      term(os, 6, "MS:1000786", "non-standard data array", writeXMLEscape(array.getName()));
    }
    emitMetaParams_(os, array, 6, path, validator);
    os << indent(6) << "<binary>" << text << "</binary>\n";
    os << indent(5) << "</binaryDataArray>\n";
  }
}
