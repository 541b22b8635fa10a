#pragma once
// What the reading parts of MzMLHandler share: attribute names, term tables of meta value
// keys, text helpers and the reporting of failed arrays.

#include <Tarvex/CONCEPT/FirstFailure.h>
#include <Tarvex/CONCEPT/ParallelFor.h>
#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLEnumTerms.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>

namespace Tarvex::Internal
{
  namespace MzMLReading
  {
    constexpr const char* kSource = "FORMAT/HANDLERS/MzMLHandler";

    /// Reservations from counts in the file are hints: a false count must not allocate
    /// without bound, so they are clamped.
    constexpr std::size_t kMaxListReserve = 1u << 16;
    /// The shortest text of a spectrum or chromatogram element: a list count is believed up to
    /// the number of elements the file can hold, so that a true count, however large, reserves
    /// the list once instead of letting it grow to twice the size.
    constexpr std::size_t kShortestListElement = 48;

    /// The room to reserve for a list of `count` elements in a file of `file_bytes` bytes.
    inline std::size_t listReserve(long long count, std::uintmax_t file_bytes)
    {
      if (count <= 0) return 0;
      const auto possible = static_cast<std::size_t>(file_bytes / kShortestListElement);
      return std::min(static_cast<std::size_t>(count), std::max(possible, kMaxListReserve));
    }

    /// Helper threads for the fill beside the parse at `threads` threads in all: the parsing
    /// thread is one of them and joins the fill when its block is parsed. Past a few decoders
    /// the parse is the bottleneck, and more threads only compete with it for the cores and
    /// the allocator, so the team is capped.
    inline std::size_t decodingHelpers(int threads)
    {
      constexpr int kMaxDecodingHelpers = 3;
      return static_cast<std::size_t>(std::clamp(threads - 1, 0, kMaxDecodingHelpers));
    }
    constexpr std::size_t kMaxArrayListReserve = 16;
    constexpr std::size_t kMaxTextReserve = std::size_t(1) << 26;

    /// Attribute names in the parser's form, converted once per process.
    struct Names
    {
      const std::u16string accession = StringManager::fromASCII("accession");
      const std::u16string array_length = StringManager::fromASCII("arrayLength");
      const std::u16string count = StringManager::fromASCII("count");
      const std::u16string data_processing_ref = StringManager::fromASCII("dataProcessingRef");
      const std::u16string default_array_length = StringManager::fromASCII("defaultArrayLength");
      const std::u16string default_data_processing_ref = StringManager::fromASCII("defaultDataProcessingRef");
      const std::u16string default_instrument_ref = StringManager::fromASCII("defaultInstrumentConfigurationRef");
      const std::u16string default_source_file_ref = StringManager::fromASCII("defaultSourceFileRef");
      const std::u16string encoded_length = StringManager::fromASCII("encodedLength");
      const std::u16string external_spectrum_id = StringManager::fromASCII("externalSpectrumID");
      const std::u16string id = StringManager::fromASCII("id");
      const std::u16string instrument_ref = StringManager::fromASCII("instrumentConfigurationRef");
      const std::u16string location = StringManager::fromASCII("location");
      const std::u16string name = StringManager::fromASCII("name");
      const std::u16string order = StringManager::fromASCII("order");
      const std::u16string ref = StringManager::fromASCII("ref");
      const std::u16string sample_ref = StringManager::fromASCII("sampleRef");
      const std::u16string scan_settings_ref = StringManager::fromASCII("scanSettingsRef");
      const std::u16string software_ref = StringManager::fromASCII("softwareRef");
      const std::u16string source_file_ref = StringManager::fromASCII("sourceFileRef");
      const std::u16string spot_id = StringManager::fromASCII("spotID");
      const std::u16string start_time_stamp = StringManager::fromASCII("startTimeStamp");
      const std::u16string type = StringManager::fromASCII("type");
      const std::u16string unit_accession = StringManager::fromASCII("unitAccession");
      const std::u16string value = StringManager::fromASCII("value");
      const std::u16string version = StringManager::fromASCII("version");
    };

    inline const Names& names()
    {
      static const Names instance;
      return instance;
    }

    /// One accession and the meta value key it is stored under.
    struct Key
    {
      const char* accession;
      const char* key;
    };

    template <std::size_t N>
    const char* findKey(const Key (&table)[N], const String& accession)
    {
      for (const Key& entry : table)
        if (accession == entry.accession) return entry.key;
      return nullptr;
    }

    inline constexpr Key kSpectrumKeys[] = {
        {"MS:1000285", "total ion current"},     {"MS:1000504", "base peak m/z"},
        {"MS:1000505", "base peak intensity"},   {"MS:1000527", "highest observed m/z"},
        {"MS:1000528", "lowest observed m/z"},   {"MS:1000618", "highest observed wavelength"},
        {"MS:1000619", "lowest observed wavelength"}, {"MS:1000796", "spectrum title"},
        {"MS:1000797", "peak list scans"},       {"MS:1000798", "peak list raw scans"}};
    inline constexpr Key kScanKeys[] = {
        {"MS:1000502", "dwell time"},          {"MS:1000011", "mass resolution"},
        {"MS:1000015", "scan rate"},           {"MS:1000512", "filter string"},
        {"MS:1000803", "analyzer scan offset"}, {"MS:1000616", "preset scan configuration"},
        {"MS:1000800", "mass resolving power"}, {"MS:1000880", "interchannel delay"}};
    inline constexpr Key kScanTexts[] = {// meta value key, then the fixed text in a second table
                                         {"MS:1000092", "scan direction"}, {"MS:1000093", "scan direction"},
                                         {"MS:1000094", "scan law"},       {"MS:1000095", "scan law"},
                                         {"MS:1000096", "scan law"}};
    inline constexpr Key kScanTextValues[] = {{"MS:1000092", "decreasing"}, {"MS:1000093", "increasing"},
                                              {"MS:1000094", "exponential"}, {"MS:1000095", "linear"},
                                              {"MS:1000096", "quadratic"}};
    inline constexpr Key kActivationKeys[] = {
        {"MS:1000045", "collision energy"}, {"MS:1000412", "buffer gas"},
        {"MS:1000419", "collision gas"},    {"MS:1000138", "percent collision energy"},
        {"MS:1000869", "collision gas pressure"}};
    inline constexpr Key kInstrumentKeys[] = {{"MS:1000529", "instrument serial number"},
                                              {"MS:1000236", "transmission"},
                                              {"MS:1000304", "accelerating voltage"},
                                              {"MS:1000308", "electric field strength"}};
    inline constexpr Key kSourceKeys[] = {
        {"MS:1000392", "ionization efficiency"}, {"MS:1000486", "source potential"},
        {"MS:1000875", "declustering potential"}, {"MS:1000876", "cone voltage"},
        {"MS:1000877", "tube lens"},             {"MS:1000843", "wavelength"},
        {"MS:1000844", "focus diameter x"},      {"MS:1000845", "focus diameter y"},
        {"MS:1000846", "pulse energy"},          {"MS:1000847", "pulse duration"},
        {"MS:1000848", "attenuation"},           {"MS:1000849", "impact angle"},
        {"MS:1000834", "matrix solution"},       {"MS:1000835", "matrix solution concentration"}};
    inline constexpr Key kLaserTypes[] = {{"MS:1000850", "gas laser"},
                                          {"MS:1000851", "solid-state laser"},
                                          {"MS:1000852", "dye-laser"},
                                          {"MS:1000853", "free electron laser"}};
    inline constexpr Key kMatrixApplications[] = {{"MS:1000836", "dried dropplet"},
                                                  {"MS:1000837", "printed"},
                                                  {"MS:1000838", "sprayed"},
                                                  {"MS:1000839", " precoated plate"}};
    inline constexpr Key kProcessingKeys[] = {{"MS:1000629", "low_intensity_threshold"},
                                              {"MS:1000631", "high_intensity_threshold"},
                                              {"MS:1000787", "inclusive_low_intensity_threshold"},
                                              {"MS:1000788", "inclusive_high_intensity_threshold"}};

    /// The text without leading and trailing white space, as String::trim leaves it.
    inline std::string_view trimmedView(std::string_view text)
    {
      auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
      while (!text.empty() && space(text.front())) text.remove_prefix(1);
      while (!text.empty() && space(text.back())) text.remove_suffix(1);
      return text;
    }

    /// Whether parser text is white space only (what trimming its conversion would empty).
    inline bool isWhiteSpace(const XMLCh* chars, XMLSize_t length)
    {
      for (XMLSize_t i = 0; i < length; ++i)
      {
        const XMLCh c = chars[i];
        if (c != ' ' && (c < '\t' || c > '\r')) return false;
      }
      return true;
    }

    /// A number of a parameter value, read like every number of the XML readers
    /// (SAXHandler::readNumber); Exception::ConversionError for a text that is none.
    template <typename T>
    T numberOf(const String& text)
    {
      T value{};
      if (!SAXHandler::readNumber(text, value))
        throw Exception::ConversionError(kSource, __LINE__, "<unknown>",
                                         "Could not convert string '" + text + "' to " + SAXHandler::numberKind<T>());
      return value;
    }

    /// The typed value of a userParam. Integer types keep 64 bits; an unsigned value
    /// beyond the signed range stays text, and so does a value the type cannot read.
    inline bool typedUserValue(const String& type, const String& value, DataValue& result)
    {
      static const char* const kFloating[] = {"xsd:double", "xsd:float", "xsd:decimal"};
      static const char* const kIntegers[] = {
          "xsd:byte",          "xsd:int",         "xsd:integer",     "xsd:long",
          "xsd:negativeInteger", "xsd:nonNegativeInteger", "xsd:nonPositiveInteger", "xsd:positiveInteger",
          "xsd:short",         "xsd:unsignedByte", "xsd:unsignedInt", "xsd:unsignedLong",
          "xsd:unsignedShort"};
      result = DataValue(value);
      try
      {
        for (const char* t : kFloating)
        {
          if (type != t) continue;
          result = DataValue(numberOf<double>(value));
          return true;
        }
        for (const char* t : kIntegers)
        {
          if (type != t) continue;
          result = DataValue(numberOf<long long>(value));
          return true;
        }
      }
      catch (const Exception::ConversionError&)
      {
        // An unsigned value above the signed 64-bit range is exact as text; others are not numbers.
        const bool big_unsigned = type.hasPrefix("xsd:unsigned") || type.hasPrefix("xsd:positive") ||
                                  type.hasPrefix("xsd:nonNegative") || type == "xsd:integer";
        String digits = value;
        digits.trim();
        return big_unsigned && !digits.empty() &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      }
      return true;
    }
  }

  namespace MzMLReading
  {
    /// A fault in the arrays of one spectrum or chromatogram; the fill names the item.
    [[noreturn]] inline void failArrays(const String& message)
    {
      throw Exception::ParseError(kSource, __LINE__, "<unknown>", String(), message);
    }

    /// "spectrum index 3 (id 'scan=4'): " and the cause of the exception in flight.
    template <typename ContainerT>
    String describeFillFailure(const char* kind, std::size_t index, const ContainerT& container)
    {
      String cause;
      try
      {
        throw;
      }
      catch (const Exception::BaseException& e)
      {
        cause = e.getMessage();
      }
      catch (const std::bad_alloc&)
      {
        cause = "out of memory";
      }
      catch (const std::exception& e)
      {
        cause = e.what();
      }
      catch (...)
      {
        cause = "unknown error";
      }
      return String(kind) + " index " + String(static_cast<unsigned long>(index)) + " (id '" +
             container.getNativeID() + "'): " + cause;
    }
  }
}
