/*
 * Builds a peak map from SAX events: startElement records the open tag and passes it to
 * handleStart_, which opens objects or routes cvParam and userParam values to the object being
 * described. Descriptions such as software, instruments and source files sit in tables by id, so a
 * definition has to be read before the element that refers to it. Spectra and chromatograms are
 * assembled one at a time, parked in pools at their end tags with their arrays still encoded, and
 * decoded a block at a time in OpenMP loops. Spectrum blocks are filled beside the parse and
 * collected later, chromatogram blocks within their flush, and both reach the map in document
 * order. The end of the mzML element flushes what is left.
 */
#pragma once
// Reading side of MzMLHandler (element events, parameters, pool fill); included by MzMLHandler.h.

#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>

#include <omp.h>

namespace Tarvex::Internal
{
  namespace MzMLReading
  {
    constexpr const char* kSource = "FORMAT/HANDLERS/MzMLHandler";

    /// Reservations from counts in the file are hints: a false count must not allocate
    /// without bound, so they are clamped.
    constexpr std::size_t kMaxListReserve = 1u << 16;
    // Caps the records reserved for one binaryDataArrayList. A longer list still loads, because
    // the vector grows as records are added.
    constexpr std::size_t kMaxArrayListReserve = 16;
    // 2^26 = 67108864 characters, the most that an encodedLength attribute can make the reader
    // reserve for one array. Longer texts are still read in full, by regrowing.
    constexpr std::size_t kMaxTextReserve = std::size_t(1) << 26;

    /// Attribute names in the parser's form, converted once per process.
    struct Names
    {
      // The strings are UTF-16 because Xerces looks attributes up by XMLCh text. Callers pass
      // c_str() pointers into these members, so the object has to outlive every lookup; names()
      // keeps it for the life of the process.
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

    // Returns the one shared instance, built at the first call. C++ runs the initialisation of a
    // function-local static once, even if several threads arrive together.
    inline const Names& names()
    {
      static const Names instance;
      return instance;
    }

    /// One accession and the enumeration code it sets.
    struct Code
    {
      // The accession is compared as text, so it has to match the file's spelling exactly, prefix
      // included.
      const char* accession;
      int code;
    };

    // Linear search in which the first match wins. Not found is -1 rather than 0, since 0 is a
    // real code in several tables; callers therefore test for >= 0.
    template <std::size_t N>
    int findCode(const Code (&table)[N], const String& accession)
    {
      for (const Code& entry : table)
        if (accession == entry.accession) return entry.code;
      return -1;
    }

    /// One accession and the meta value key it is stored under.
    struct Key
    {
      const char* accession;
      const char* key;
    };

    // The counterpart of findCode for text: a null result means the accession is not in the table.
    // Callers test it in an if before building a String from it.
    template <std::size_t N>
    const char* findKey(const Key (&table)[N], const String& accession)
    {
      for (const Key& entry : table)
        if (accession == entry.accession) return entry.key;
      return nullptr;
    }

    // The codes are cast straight to InstrumentSettings::ScanMode in applySpectrumTerm_. They must
    // follow the numbering of that enumeration: renumbering it without changing this table gives
    // wrong modes and no compile error.
    inline constexpr Code kScanModes[] = {
        {"MS:1000294", 1},  {"MS:1000579", 2},  {"MS:1000580", 3},  {"MS:1000582", 4},  {"MS:1000583", 5},
        {"MS:1000581", 6},  {"MS:1000325", 7},  {"MS:1000326", 8},  {"MS:1000341", 9},  {"MS:1000789", 10},
        {"MS:1000790", 11}, {"MS:1000804", 12}, {"MS:1000805", 13}, {"MS:1000806", 14}};
    // Cast to SpectrumSettings::SpectrumType. Code 0 is used here, which is why a lookup has to be
    // tested with >= 0 and not for being non-zero.
    inline constexpr Code kSpectrumTypes[] = {{"MS:1000525", 0}, {"MS:1000127", 1}, {"MS:1000128", 2}};
    // Terms stored on the spectrum as typed meta values. The key texts are the names under which
    // other code finds the values, so changing one changes what a loaded map offers.
    inline constexpr Key kSpectrumKeys[] = {
        {"MS:1000285", "total ion current"},     {"MS:1000504", "base peak m/z"},
        {"MS:1000505", "base peak intensity"},   {"MS:1000527", "highest observed m/z"},
        {"MS:1000528", "lowest observed m/z"},   {"MS:1000618", "highest observed wavelength"},
        {"MS:1000619", "lowest observed wavelength"}, {"MS:1000796", "spectrum title"},
        {"MS:1000797", "peak list scans"},       {"MS:1000798", "peak list raw scans"}};
    // Terms of a scan element that are stored on the spectrum itself, not on the Acquisition
    // opened for that scan. With several scans in one spectrum they all write to the same keys.
    inline constexpr Key kScanKeys[] = {
        {"MS:1000502", "dwell time"},          {"MS:1000011", "mass resolution"},
        {"MS:1000015", "scan rate"},           {"MS:1000512", "filter string"},
        {"MS:1000803", "analyzer scan offset"}, {"MS:1000616", "preset scan configuration"},
        {"MS:1000800", "mass resolving power"}, {"MS:1000880", "interchannel delay"}};
    // For these terms the accession itself carries the information: this table gives the key and
    // kScanTextValues the text. MS:1000092, for example, sets "scan direction" to "decreasing".
    inline constexpr Key kScanTexts[] = {// meta value key, then the fixed text in a second table
                                         {"MS:1000092", "scan direction"}, {"MS:1000093", "scan direction"},
                                         {"MS:1000094", "scan law"},       {"MS:1000095", "scan law"},
                                         {"MS:1000096", "scan law"}};
    // Must hold every accession of kScanTexts. applyScanTerm_ builds a String from the result of
    // this lookup without testing it for null.
    inline constexpr Key kScanTextValues[] = {{"MS:1000092", "decreasing"}, {"MS:1000093", "increasing"},
                                              {"MS:1000094", "exponential"}, {"MS:1000095", "linear"},
                                              {"MS:1000096", "quadratic"}};
    // Activation terms kept as meta values of the precursor, as opposed to the methods below,
    // which go into its set of activation methods.
    inline constexpr Key kActivationKeys[] = {
        {"MS:1000045", "collision energy"}, {"MS:1000412", "buffer gas"},
        {"MS:1000419", "collision gas"},    {"MS:1000138", "percent collision energy"},
        {"MS:1000869", "collision gas pressure"}};
    // Cast to Precursor::ActivationMethod. A precursor holds a set of methods, so several of these
    // terms may apply to one activation element and add up.
    inline constexpr Code kActivationMethods[] = {
        {"MS:1000133", 0}, {"MS:1000135", 1}, {"MS:1000134", 2},  {"MS:1000136", 3},  {"MS:1000242", 4},
        {"MS:1000250", 5}, {"MS:1000262", 6}, {"MS:1000282", 7},  {"MS:1000422", 8},  {"MS:1000433", 9},
        {"MS:1000435", 10}, {"MS:1000598", 11}, {"MS:1000599", 12}};
    // Cast to ChromatogramSettings::ChromatogramType. MS:1001473 and MS:1001474 share code 5, so
    // the two cannot be told apart once loaded.
    inline constexpr Code kChromatogramTypes[] = {
        {"MS:1000810", 0}, {"MS:1000235", 1}, {"MS:1000627", 2}, {"MS:1000628", 3}, {"MS:1001472", 4},
        {"MS:1001473", 5}, {"MS:1001474", 5}, {"MS:1000811", 6}, {"MS:1000812", 7}, {"MS:1000813", 8}};
    // Cast to Sample::SampleState. The codes start at 1, so no term here sets state 0.
    inline constexpr Code kSampleStates[] = {{"MS:1000050", 1}, {"MS:1000049", 2}, {"MS:1000048", 3},
                                             {"MS:1000051", 4}, {"MS:1000047", 5}, {"MS:1000052", 6}};
    // Instrument terms without a setter of their own, stored as typed meta values under these
    // keys.
    inline constexpr Key kInstrumentKeys[] = {{"MS:1000529", "instrument serial number"},
                                              {"MS:1000236", "transmission"},
                                              {"MS:1000304", "accelerating voltage"},
                                              {"MS:1000308", "electric field strength"}};
    // Cast to Instrument::IonOpticsType, with codes from 1 to 11. An instrument takes one value,
    // so a later term replaces an earlier one.
    inline constexpr Code kIonOptics[] = {{"MS:1000221", 1}, {"MS:1000246", 2}, {"MS:1000275", 3},
                                          {"MS:1000281", 4}, {"MS:1000286", 5}, {"MS:1000300", 6},
                                          {"MS:1000307", 7}, {"MS:1000309", 8}, {"MS:1000310", 9},
                                          {"MS:1000311", 10}, {"MS:1000320", 11}};
    // Cast to IonSource::InletType. applySourceTerm_ looks here before it tries the ionization
    // methods, and the two tables share no accession.
    inline constexpr Code kInletTypes[] = {
        {"MS:1000056", 1},  {"MS:1000248", 2},  {"MS:1000249", 3},  {"MS:1000066", 4},  {"MS:1000062", 5},
        {"MS:1000065", 6},  {"MS:1000061", 7},  {"MS:1000068", 8},  {"MS:1000067", 9},  {"MS:1000063", 10},
        {"MS:1000064", 11}, {"MS:1000058", 12}, {"MS:1000057", 13}, {"MS:1000069", 14}, {"MS:1000060", 15},
        {"MS:1000055", 16}, {"MS:1000059", 17}, {"MS:1000396", 18}, {"MS:1000485", 19}};
    // Cast to IonSource::IonizationMethod. The codes have gaps: 5, 8, 13 to 16 and 19 have no
    // accession here. They are enumeration values, not positions in the table, so the rows may be
    // reordered but not renumbered.
    inline constexpr Code kIonizationMethods[] = {
        {"MS:1000008", 0},  {"MS:1000073", 1},  {"MS:1000389", 2},  {"MS:1000071", 3},  {"MS:1000074", 4},
        {"MS:1000393", 6},  {"MS:1000257", 7},  {"MS:1000400", 9},  {"MS:1000402", 10}, {"MS:1000407", 11},
        {"MS:1000240", 12}, {"MS:1000070", 17}, {"MS:1000382", 18}, {"MS:1000398", 20}, {"MS:1000397", 21},
        {"MS:1000278", 22}, {"MS:1000279", 23}, {"MS:1000446", 24}, {"MS:1000075", 25}, {"MS:1000227", 26},
        {"MS:1000247", 27}, {"MS:1000255", 28}, {"MS:1000258", 29}, {"MS:1000259", 30}, {"MS:1000271", 31},
        {"MS:1000272", 32}, {"MS:1000273", 33}, {"MS:1000274", 34}, {"MS:1000276", 35}, {"MS:1000380", 36},
        {"MS:1000381", 37}, {"MS:1000383", 38}, {"MS:1000384", 39}, {"MS:1000385", 40}, {"MS:1000386", 41},
        {"MS:1000388", 42}, {"MS:1000395", 43}, {"MS:1000399", 44}, {"MS:1000403", 45}, {"MS:1000404", 46},
        {"MS:1000406", 47}, {"MS:1000408", 48}, {"MS:1000239", 49}, {"MS:1000387", 50}, {"MS:1000405", 51}};
    // Source terms stored as typed meta values, so a number stays a number and keeps its unit.
    inline constexpr Key kSourceKeys[] = {
        {"MS:1000392", "ionization efficiency"}, {"MS:1000486", "source potential"},
        {"MS:1000875", "declustering potential"}, {"MS:1000876", "cone voltage"},
        {"MS:1000877", "tube lens"},             {"MS:1000843", "wavelength"},
        {"MS:1000844", "focus diameter x"},      {"MS:1000845", "focus diameter y"},
        {"MS:1000846", "pulse energy"},          {"MS:1000847", "pulse duration"},
        {"MS:1000848", "attenuation"},           {"MS:1000849", "impact angle"},
        {"MS:1000834", "matrix solution"},       {"MS:1000835", "matrix solution concentration"}};
    // All of these set the one meta value "laser type"; the second column is the text stored, not
    // the key.
    inline constexpr Key kLaserTypes[] = {{"MS:1000850", "gas laser"},
                                          {"MS:1000851", "solid-state laser"},
                                          {"MS:1000852", "dye-laser"},
                                          {"MS:1000853", "free electron laser"}};
    // As for the laser types, the second column is the value stored, here under "matrix
    // application type".
    inline constexpr Key kMatrixApplications[] = {{"MS:1000836", "dried dropplet"},
                                                  {"MS:1000837", "printed"},
                                                  {"MS:1000838", "sprayed"},
                                                  {"MS:1000839", " precoated plate"}};
    // Cast to MassAnalyzer::AnalyzerType; code 8 has no accession here.
    inline constexpr Code kAnalyzerTypes[] = {
        {"MS:1000443", 0}, {"MS:1000081", 1}, {"MS:1000082", 2},  {"MS:1000083", 3},  {"MS:1000078", 4},
        {"MS:1000084", 5}, {"MS:1000080", 6}, {"MS:1000079", 7},  {"MS:1000254", 9},  {"MS:1000264", 10},
        {"MS:1000284", 11}, {"MS:1000288", 12}, {"MS:1000484", 13}, {"MS:1000291", 14}};
    // Cast to MassAnalyzer::ReflectronState.
    inline constexpr Code kReflectronStates[] = {{"MS:1000106", 1}, {"MS:1000105", 2}};
    // Cast to IonDetector::Type; code 8 has no accession here.
    inline constexpr Code kDetectorTypes[] = {
        {"MS:1000026", 0},  {"MS:1000253", 1},  {"MS:1000116", 2},  {"MS:1000113", 3},  {"MS:1000112", 4},
        {"MS:1000108", 5},  {"MS:1000109", 6},  {"MS:1000115", 7},  {"MS:1000107", 9},  {"MS:1000110", 10},
        {"MS:1000114", 11}, {"MS:1000345", 12}, {"MS:1000346", 13}, {"MS:1000347", 14}, {"MS:1000348", 15},
        {"MS:1000349", 16}, {"MS:1000350", 17}, {"MS:1000351", 18}, {"MS:1000621", 19}, {"MS:1000624", 20},
        {"MS:1000111", 21}};
    // Cast to IonDetector::AcquisitionMode.
    inline constexpr Code kAcquisitionModes[] = {
        {"MS:1000118", 1}, {"MS:1000117", 2}, {"MS:1000119", 3}, {"MS:1000120", 4}};
    // Thresholds of a processing step. applyProcessingTerm_ tests these before the action rules,
    // so they add a meta value and no processing action.
    inline constexpr Key kProcessingKeys[] = {{"MS:1000629", "low_intensity_threshold"},
                                              {"MS:1000631", "high_intensity_threshold"},
                                              {"MS:1000787", "inclusive_low_intensity_threshold"},
                                              {"MS:1000788", "inclusive_high_intensity_threshold"}};

    /// Processing actions in the order they are tested; `or_below` also takes the
    /// accession's descendants.
    struct ProcessingRule
    {
      const char* accession;
      // When true, a more specific term counts as this one. With false, only the exact accession
      // matches, and a descendant falls through to later rules or to the warning.
      bool or_below;
      int action;
    };
    // The first matching rule decides and ends the search, so a rule that takes descendants also
    // hides later rules for terms below it. The numbers are cast to
    // DataProcessing::ProcessingAction and have to follow that enumeration.
    inline constexpr ProcessingRule kProcessingRules[] = {
        {"MS:1000530", false, 15}, {"MS:1000544", false, 17}, {"MS:1000545", false, 18},
        {"MS:1000546", false, 16}, {"MS:1000741", false, 19}, {"MS:1000543", false, 0},
        {"MS:1000033", false, 2},  {"MS:1000034", false, 1},  {"MS:1000035", true, 7},
        {"MS:1000592", true, 3},   {"MS:1000778", true, 4},   {"MS:1000780", true, 5},
        {"MS:1000593", false, 6},  {"MS:1000745", false, 8},  {"MS:1001484", false, 10},
        {"MS:1001485", false, 9},  {"MS:1001486", true, 11}};

    /// The text without leading and trailing white space, as String::trim leaves it.
    inline std::string_view trimmedView(std::string_view text)
    {
      // The cast matters: std::isspace is undefined for negative values, which a plain char holds
      // for bytes above 127 where char is signed, as in UTF-8 text.
      auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
      while (!text.empty() && space(text.front())) text.remove_prefix(1);
      while (!text.empty() && space(text.back())) text.remove_suffix(1);
      // The view points into the caller's text and allocates nothing. It is valid only as long as
      // that text lives and stays unchanged.
      return text;
    }

    /// Whether parser text is white space only (what trimming its conversion would empty).
    inline bool isWhiteSpace(const XMLCh* chars, XMLSize_t length)
    {
      // An empty text counts as white space, because the loop then finds nothing against it.
      for (XMLSize_t i = 0; i < length; ++i)
      {
        const XMLCh c = chars[i];
        // Besides the blank this accepts codes 9 to 13, from tab to carriage return, the same set
        // that std::isspace takes in the "C" locale. It spares converting the indentation that
        // makes up most text events between elements.
        if (c != ' ' && (c < '\t' || c > '\r')) return false;
      }
      return true;
    }

    /// The typed value of a userParam. Integer types keep 64 bits; an unsigned value
    /// beyond the signed range stays text, and so does a value the type cannot read.
    inline bool typedUserValue(const String& type, const String& value, DataValue& result)
    {
      // Types in neither list, including an empty type, keep their text and count as correctly
      // read.
      static const char* const kFloating[] = {"xsd:double", "xsd:float", "xsd:decimal"};
      static const char* const kIntegers[] = {
          "xsd:byte",          "xsd:int",         "xsd:integer",     "xsd:long",
          "xsd:negativeInteger", "xsd:nonNegativeInteger", "xsd:nonPositiveInteger", "xsd:positiveInteger",
          "xsd:short",         "xsd:unsignedByte", "xsd:unsignedInt", "xsd:unsignedLong",
          "xsd:unsignedShort"};
      // Set before the conversions are tried: when one throws, its assignment does not happen and
      // the result is still the original text.
      result = DataValue(value);
      try
      {
        for (const char* t : kFloating)
        {
          if (type != t) continue;
          result = DataValue(value.toDouble());
          return true;
        }
        for (const char* t : kIntegers)
        {
          if (type != t) continue;
          result = DataValue(value.toInt64());
          return true;
        }
      }
      catch (const Exception::ConversionError&)
      {
        // An unsigned value above the signed 64-bit range is exact as text; others are not numbers.
        const bool big_unsigned = type.hasPrefix("xsd:unsigned") || type.hasPrefix("xsd:positive") ||
                                  type.hasPrefix("xsd:nonNegative") || type == "xsd:integer";
        // Plain digits are accepted as text without a warning. For example, 18446744073709551615
        // as xsd:unsignedLong is above the signed maximum 9223372036854775807 and returns true,
        // while "abc" returns false. The same long number as xsd:int returns false too, since that
        // type is not among the ones tested above.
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
      // The placeholder file name is harmless here: the fill loops catch this exception and take
      // over its message, and the error finally raised gets the file name from describeFailure_.
      throw Exception::ParseError(kSource, __LINE__, "<unknown>", String(), message);
    }

    /// The failure of the lowest-numbered item of a parallel fill, so that the report is
    /// the first fault in the document at any thread count. Items after a failure may be
    /// skipped; items before it never are.
    class FirstFailure
    {
    public:
      // A relaxed read is enough. The stored number only ever falls, so an outdated value is too
      // high, and the worst result is that an item is filled although it could have been skipped.
      // An item with a lower number than the failure is never skipped.
      bool skips(long item) const { return item > first_.load(std::memory_order_relaxed); }
      // The sentinel is the largest long, which no item reaches, so any recorded failure differs
      // from it.
      bool seen() const { return first_.load() != kNone; }
      /// Call inside the catch block: `describe` reads the exception in flight.
      template <typename Describe>
      void record(long item, Describe describe)
      {
        // The text is made before the lock is taken, so that threads failing together do not wait
        // for each other's string building.
        String text = describe();
        std::lock_guard<std::mutex> lock(mutex_);
        // Number and text change together under the mutex. If item 7 fails, then 3, then 5, the
        // text of 3 replaces that of 7 and that of 5 is dropped, whatever the timing of the
        // threads.
        if (item >= first_.load()) return;
        first_.store(item);
        text_ = std::move(text);
      }
      // Empty when nothing failed. Callers take an empty text as success, so a recorded
      // description must not be empty.
      String message() const
      {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
      }

    private:
      static constexpr long kNone = std::numeric_limits<long>::max();
      // Atomic so that skips() can read it without the mutex; it is written while the mutex is
      // held.
      std::atomic<long> first_{kNone};
      mutable std::mutex mutex_;
      String text_;
    };

    /// "spectrum index 3 (id 'scan=4'): " and the cause of the exception in flight.
    template <typename ContainerT>
    String describeFillFailure(const char* kind, std::size_t index, const ContainerT& container)
    {
      String cause;
      try
      {
        // Rethrows the exception being handled so that the catch clauses below can sort it by
        // type. Outside a catch block there is nothing to rethrow, and the program would
        // terminate.
        throw;
      }
      catch (const Exception::BaseException& e)
      {
        cause = e.getMessage();
      }
      catch (const std::bad_alloc&)
      {
        // Tested before std::exception, from which std::bad_alloc derives; the other way round
        // this clause would not be reached.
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
      // The index is the position in the document, counting skipped items, so it can be looked up
      // in the file even when a filter has dropped spectra.
      return String(kind) + " index " + String(static_cast<unsigned long>(index)) + " (id '" +
             container.getNativeID() + "'): " + cause;
    }
  }

  // Adds the file name in front of the item's description. An empty text passes through unchanged,
  // because the collecting code reads empty as "nothing failed".
  template <typename PeakMapT>
  String MzMLHandler<PeakMapT>::describeFailure_(const String& failure) const
  {
    if (failure.empty()) return failure;
    return "While loading '" + file_ + "': Error during parsing of binary data. In " + failure;
  }

  // Clamped because the configured pool size may be far larger than any document. A pool above
  // 65536 items still works; it only reallocates beyond that point.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::reservePools(std::size_t size)
  {
    size = std::min(size, MzMLReading::kMaxListReserve);
    spectrum_pool_.reserve(size);
    chromatogram_pool_.reserve(size);
  }

  // ------------------------------------------------------------------ element events

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startElement(const XMLCh* /*uri*/, const XMLCh* /*local_name*/, const XMLCh* qname,
                                           const xercesc::Attributes& attributes)
  {
    // References into the open tags: nothing below opens or closes an element.
    static const String kNoTag;
    // Pushed before the skip tests, also for elements that are then ignored: endElement pops one
    // tag for each end event, so leaving one out would shift the parent tags of everything after
    // it.
    open_tags_.push_back(StringManager::convert(qname));
    const String& tag = open_tags_.back();
    // While a spectrum is being skipped, everything inside it is ignored. The tag itself is exempt
    // so that the next spectrum can open; the flag is set anew in endSpectrum_.
    if (tag != "spectrum" && skip_current_spectrum_) return;
    if (tag != "chromatogram" && skip_current_chromatogram_) return;

    // The new tag is already on the stack, so the parent is the second from the top. For the path
    // spectrum, precursorList, precursor the depth is 3, the parent is precursorList and the
    // grandparent is spectrum.
    const std::size_t depth = open_tags_.size();
    const String& parent_tag = depth >= 2 ? open_tags_[depth - 2] : kNoTag;
    const String& grandparent_tag = depth >= 3 ? open_tags_[depth - 3] : kNoTag;
    try
    {
      handleStart_(tag, parent_tag, grandparent_tag, attributes);
    }
    catch (const Exception::ConversionError& e)
    {
      // A number the rules read without a vocabulary check: a fault of the file.
      fatalError(LOAD, "Invalid number in element '" + tag + "': " + e.what());
    }
  }

  // Chooses the action by tag name alone; parent and grandparent matter for parameters and for
  // softwareRef. Tags without a branch are ignored, and their children still arrive here. Objects
  // that take parameters are opened by their own start tag, before the parameters inside them are
  // seen.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::handleStart_(const String& tag, const String& parent_tag,
                                           const String& grandparent_tag, const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    auto name = [](const std::u16string& s) { return s.c_str(); };

    if (tag == "spectrum")
      startSpectrumOrChromatogram_(attributes, true);
    else if (tag == "chromatogram")
      startSpectrumOrChromatogram_(attributes, false);
    else if (tag == "spectrumList")
      startList_(attributes, true);
    else if (tag == "chromatogramList")
      startList_(attributes, false);
    else if (tag == "binaryDataArrayList")
    {
      // A count of zero or below reserves nothing. The check comes before the cast, which would
      // turn a negative count into a huge one.
      const int count = attributeAsInt_(attributes, name(n.count));
      if (count > 0) binary_arrays_.reserve(std::min<std::size_t>(count, MzMLReading::kMaxArrayListReserve));
    }
    else if (tag == "binaryDataArray")
    {
      BinaryData record;
      // Takes over a buffer that an already collected spectrum no longer needs. The text is
      // cleared, since characters() appends to whatever is there.
      if (!free_texts_.empty())
      {
        record.base64 = std::move(free_texts_.back());
        record.base64.clear();
        free_texts_.pop_back();
      }
      record.np_compression = MSNumpressCoder::NONE;
      record.compression = false;
      // The length announced by the enclosing spectrum or chromatogram, replaced below if this
      // array states its own arrayLength. A negative arrayLength is taken as 0.
      record.size = current_default_length_;
      int array_length = 0;
      if (optionalAttributeAsInt_(array_length, attributes, name(n.array_length)))
        record.size = array_length > 0 ? static_cast<std::size_t>(array_length) : 0;
      String ref;
      if (optionalAttributeAsString_(ref, attributes, name(n.data_processing_ref)))
        record.meta.setDataProcessing(processing_table_[ref]);
      // The announced text length spares regrowing the text; a hint only, so bounded.
      String encoded_length;
      if (optionalAttributeAsString_(encoded_length, attributes, name(n.encoded_length)))
      {
        // Text without leading digits converts to 0 and reserves nothing. A negative number wraps
        // to a very large one, and the clamp brings it down to the limit.
        char* end = nullptr;
        const unsigned long long length = std::strtoull(encoded_length.c_str(), &end, 10);
        record.base64.reserve(static_cast<std::size_t>(std::min<unsigned long long>(length, MzMLReading::kMaxTextReserve)));
      }
      // From here on this record is the last one. The text, the terms and the user parameters of
      // the element all go to binary_arrays_.back().
      binary_arrays_.push_back(std::move(record));
    }
    else if (tag == "cvParam")
    {
      // Value and unit are optional and stay empty when absent; applyCVParam_ treats an empty text
      // as "not given".
      String value, unit_accession;
      optionalAttributeAsString_(value, attributes, name(n.value));
      optionalAttributeAsString_(unit_accession, attributes, name(n.unit_accession));
      const String term_name = attributeAsString_(attributes, name(n.name));
      const String accession = attributeAsString_(attributes, name(n.accession));
      applyCVParam_(grandparent_tag, parent_tag, accession, term_name, value, unit_accession);
    }
    else if (tag == "userParam")
    {
      String type, value;
      optionalAttributeAsString_(type, attributes, name(n.type));
      optionalAttributeAsString_(value, attributes, name(n.value));
      const String param_name = attributeAsString_(attributes, name(n.name));
      applyUserParam_(grandparent_tag, parent_tag, param_name, type, value);
    }
    else if (tag == "referenceableParamGroup")
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
    else if (tag == "referenceableParamGroupRef")
    {
      // A copy: applying a term may not invalidate the list being walked.
      const std::vector<SemanticValidator::CVTerm> terms = param_groups_[attributeAsString_(attributes, name(n.ref))];
      for (const SemanticValidator::CVTerm& term : terms)
        applyCVParam_(grandparent_tag, parent_tag, term.accession, term.name, term.value, term.unit_accession);
    }
    else if (tag == "sourceFile")
    {
      // current_ref_id_ names the entry that the parameters inside this element belong to.
      // Elements nested in an instrument configuration or a dataProcessing do not overwrite it,
      // which is what lets them find their owner.
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      SourceFile& file = source_file_table_[current_ref_id_];
      file.setNameOfFile(attributeAsString_(attributes, name(n.name)));
      file.setPathToFile(attributeAsString_(attributes, name(n.location)));
    }
    else if (tag == "scan")
    {
      Acquisition acquisition;
      String text;
      // The referenced file's name and path are stored as meta values of the acquisition. An
      // unknown id gives a default SourceFile and therefore its default name and path.
      if (optionalAttributeAsString_(text, attributes, name(n.source_file_ref)))
      {
        const SourceFile& file = source_file_table_[text];
        acquisition.setMetaValue("source_file_name", file.getNameOfFile());
        acquisition.setMetaValue("source_file_path", file.getPathToFile());
      }
      if (optionalAttributeAsString_(text, attributes, name(n.external_spectrum_id))) acquisition.setIdentifier(text);
      if (optionalAttributeAsString_(text, attributes, name(n.instrument_ref)))
        warning(LOAD, "Unhandled attribute 'instrumentConfigurationRef' in 'scan' tag.");
      // Appended once complete, so that parameters of the scan find it as the last entry of the
      // acquisition list.
      current_spectrum_.getAcquisitionInfo().push_back(std::move(acquisition));
    }
    else if (tag == "mzML")
      startMzML_(attributes);
    else if (tag == "contact")
      target_map_->getContacts().push_back(ContactPerson());
    else if (tag == "sample")
    {
      // The entry may first be created by a parameter instead: a sample without a name attribute
      // gets its table entry when a cvParam or userParam asks for it.
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      String sample_name;
      if (optionalAttributeAsString_(sample_name, attributes, name(n.name)))
        sample_table_[current_ref_id_].setName(sample_name);
    }
    else if (tag == "run")
      startRun_(attributes);
    else if (tag == "software")
    {
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      software_table_[current_ref_id_].setVersion(attributeAsString_(attributes, name(n.version)));
    }
    else if (tag == "dataProcessing")
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
    else if (tag == "processingMethod")
      startProcessingMethod_(attributes);
    else if (tag == "instrumentConfiguration")
    {
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      String ref;
      if (optionalAttributeAsString_(ref, attributes, name(n.scan_settings_ref)))
        warning(LOAD, "Unhandled attribute 'scanSettingsRef' in 'instrumentConfiguration' tag.");
    }
    else if (tag == "softwareRef")
    {
      // Only an instrument configuration's software reference names an instrument's software.
      if (parent_tag == "instrumentConfiguration")
        instrument_table_[current_ref_id_].setSoftware(software_table_[attributeAsString_(attributes, name(n.ref))]);
    }
    else if (tag == "source" || tag == "analyzer" || tag == "detector")
    {
      // Adds a new component with its order. The parameters that follow go to the last component
      // of that kind, so it has to be appended here, before they arrive.
      Instrument& instrument = instrument_table_[current_ref_id_];
      const int order = attributeAsInt_(attributes, name(n.order));
      if (tag == "source")
        (instrument.getIonSources().emplace_back()).setOrder(order);
      else if (tag == "analyzer")
        (instrument.getMassAnalyzers().emplace_back()).setOrder(order);
      else
        (instrument.getIonDetectors().emplace_back()).setOrder(order);
    }
    else if (tag == "precursor")
      startPrecursor_(attributes);
    else if (tag == "product")
    {
      // A spectrum can have several products, each added to its list. A chromatogram has one,
      // which is replaced by a fresh object so that nothing of an earlier one stays.
      if (reading_spectra_)
        current_spectrum_.getProducts().emplace_back();
      else
        current_chromatogram_.setProduct(Product());
    }
    else if (tag == "selectedIon")
      ++selected_ion_counter_;
    else if (tag == "selectedIonList")
    {
      // Every ion is counted, and the parameters after the first one are dropped in
      // applySelectedIonTerm_ and userParamTarget_; this warning announces the loss once for the
      // list.
      if (attributeAsInt_(attributes, name(n.count)) > 1)
        warning(LOAD, "Tarvex can currently handle only one selection ion per precursor! Only the first ion is loaded!");
    }
    else if (tag == "scanWindow")
      current_spectrum_.getInstrumentSettings().getScanWindows().emplace_back();
  }

  // Opens the object that later elements fill. The attributes are read first and the old object is
  // replaced afterwards, through one lambda for both kinds, since spectrum and chromatogram share
  // the setters used.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startSpectrumOrChromatogram_(const xercesc::Attributes& attributes, bool spectrum)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    const int length = attributeAsInt_(attributes, n.default_array_length.c_str());
    // Tested while the number is still signed: the cast below would turn -1 into the largest
    // std::size_t.
    if (length < 0) fatalError(LOAD, "The defaultArrayLength must not be negative, but is " + String(length) + ".");
    // Starts from the list's default reference. The item's own dataProcessingRef overwrites it if
    // present; otherwise the default remains.
    String source_ref, processing_ref = default_processing_ref_, spot;
    const bool has_source = optionalAttributeAsString_(source_ref, attributes, n.source_file_ref.c_str());
    const String native_id = attributeAsString_(attributes, n.id.c_str());
    const bool has_spot = spectrum && optionalAttributeAsString_(spot, attributes, n.spot_id.c_str());
    optionalAttributeAsString_(processing_ref, attributes, n.data_processing_ref.c_str());

    // Every binaryDataArray of this item takes this as its size unless it states its own. The fill
    // later compares the decoded lengths with it.
    current_default_length_ = static_cast<std::size_t>(length);
    auto fill = [&](auto& item) {
      if (has_source) item.setSourceFile(source_file_table_[source_ref]);
      item.setNativeID(native_id);
      item.setDataProcessing(processing_table_[processing_ref]);
    };
    if (spectrum)
    {
      // A new object removes all settings of the previous spectrum. That one was moved into the
      // pool or, if skipped, is still lying here half filled.
      current_spectrum_ = SpectrumType();
      fill(current_spectrum_);
      if (has_spot) current_spectrum_.setMetaValue("maldi_spot_id", spot);
    }
    else
    {
      current_chromatogram_ = ChromatogramType();
      fill(current_chromatogram_);
    }
  }

  // Prepares for the items of one list. It runs in full before the first spectrum or chromatogram,
  // since those rely on the default processing reference and on reading_spectra_.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startList_(const xercesc::Attributes& attributes, bool spectra)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    // Required, but some writers leave it out: then the items name no processing.
    default_processing_ref_.clear();
    if (!optionalAttributeAsString_(default_processing_ref_, attributes, n.default_data_processing_ref.c_str()))
      warning(LOAD, String("Required attribute 'defaultDataProcessingRef' not present in element '") +
                        (spectra ? "spectrumList" : "chromatogramList") + "'.");
    // Ends the parse on purpose at the first list: what precedes it in the document has been read
    // by now, and no item has been opened yet. The attribute check above still runs, so its
    // warning appears in this mode too.
    if (file_options_.getMetadataOnly())
      throw EndParsingSoftly(MzMLReading::kSource, __LINE__, "<unknown>");
    const int count = attributeAsInt_(attributes, n.count.c_str());
    // The count only sizes the reservation. With count = 1000000 room for 65536 items is made,
    // while the progress display gets the full number.
    const std::size_t reserve = count > 0 ? std::min<std::size_t>(count, MzMLReading::kMaxListReserve) : 0;
    if (spectra)
    {
      target_map_->reserve(target_map_->size() + reserve);
      progress_logger_.startProgress(0, count, "loading spectra list");
    }
    else
    {
      target_map_->getChromatograms().reserve(target_map_->getChromatograms().size() + reserve);
      progress_logger_.startProgress(0, count, "loading chromatogram list");
    }
    // Decides where precursors and products go. It is true only between the start and the end of a
    // spectrumList; in all other places they belong to the current chromatogram.
    reading_spectra_ = spectra;
  }

  // Resets the document counters and checks the version before anything else is read. Below 1.1.0
  // is fatal, newer than the handler's own version is a warning, and text that gives no version is
  // a warning as well and reads on.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startMzML_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    spectra_seen_ = 0;
    chromatograms_seen_ = 0;

    using Version = VersionInfo::VersionDetails;
    static const Version minimum = Version::create("1.1.0");
    const String file_version = attributeAsString_(attributes, n.version.c_str());
    const Version current = Version::create(file_version);
    const Version parser = Version::create(version_);
    // Tested first, because a text that could not be read as a version has no meaningful order
    // relative to the other two.
    if (current == Version::EMPTY)
      warning(LOAD, "Invalid mzML version string '" + file_version + "'. Assuming mzML version " + version_ + "!");
    else if (current < minimum)
      fatalError(LOAD, "Only mzML 1.1.0 or higher is supported! This file has version '" + file_version + "'.");
    else if (current > parser)
      warning(LOAD, "The mzML file version (" + file_version + ") is newer than the parser version (" + version_ +
                        "). This might lead to undefined behavior.");

    String text;
    if (optionalAttributeAsString_(text, attributes, n.accession.c_str())) target_map_->setIdentifier(text);
    if (optionalAttributeAsString_(text, attributes, n.id.c_str())) target_map_->setMetaValue("mzml_id", text);
  }

  // Connects the run to descriptions read earlier. The references are resolved now, so the sample,
  // instrument and source file tables must already be filled, parameters included.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startRun_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    String text;
    if (optionalAttributeAsString_(text, attributes, n.sample_ref.c_str()))
      target_map_->setSample(sample_table_[text]);
    // Required, but some writers leave it out: then the run has no instrument description.
    if (optionalAttributeAsString_(text, attributes, n.default_instrument_ref.c_str()))
      target_map_->setInstrument(instrument_table_[text]);
    else
      warning(LOAD, "Required attribute 'defaultInstrumentConfigurationRef' not present in element 'run'.");
    if (optionalAttributeAsString_(text, attributes, n.start_time_stamp.c_str()))
      target_map_->setDateTime(asDateTime_(text));
    // The default source file is added to the map's list, while the other files reach the result
    // through the items that refer to them.
    if (optionalAttributeAsString_(text, attributes, n.default_source_file_ref.c_str()))
      target_map_->getSourceFiles().push_back(source_file_table_[text]);
  }

  // Appends one record to the processing list of the enclosing dataProcessing element. Several
  // methods in one element give several records in document order.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startProcessingMethod_(const xercesc::Attributes& attributes)
  {
    DataProcessing processing;
    try
    {
      processing.setSoftware(software_table_[attributeAsString_(attributes, MzMLReading::names().software_ref.c_str())]);
    }
    catch (const Exception::ParseError&)
    {
      // A missing softwareRef does not end the load: the record keeps its default software.
      Log_error << "Warning: Parsing error, \"processingMethod\" is missing the required attribute \"softwareRef\".\n"
                << "The software tool which generated this mzML should be fixed. Please notify the maintainers."
                << '\n';
    }
    // Done also after the error above. The parameters of this element go to the last record, so
    // without a new one they would change the previous method's record.
    processing_table_[current_ref_id_].push_back(std::move(processing));
  }

  // Opens a precursor in the current spectrum or replaces the chromatogram's single one, then
  // stores the external references as meta values.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startPrecursor_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    Precursor* target = nullptr;
    if (reading_spectra_)
      target = &current_spectrum_.getPrecursors().emplace_back();
    else
    {
      current_chromatogram_.setPrecursor(Precursor());
      target = &current_chromatogram_.getPrecursor();
    }
    String text;
    if (optionalAttributeAsString_(text, attributes, n.source_file_ref.c_str()))
    {
      const SourceFile& file = source_file_table_[text];
      target->setMetaValue("source_file_name", file.getNameOfFile());
      target->setMetaValue("source_file_path", file.getPathToFile());
    }
    if (optionalAttributeAsString_(text, attributes, n.external_spectrum_id.c_str()))
      target->setMetaValue("external_spectrum_id", text);
    // The count of selected ions starts again for each precursor, so each one gets the data of its
    // own first ion.
    selected_ion_counter_ = 0;
  }

  // Compares the parser's text directly with UTF-16 constants, so that the many end tags without
  // an action need no conversion.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endElement(const XMLCh* /*uri*/, const XMLCh* /*local_name*/, const XMLCh* qname)
  {
    static const std::u16string kSpectrum = StringManager::fromASCII("spectrum");
    static const std::u16string kChromatogram = StringManager::fromASCII("chromatogram");
    static const std::u16string kSpectrumList = StringManager::fromASCII("spectrumList");
    static const std::u16string kChromatogramList = StringManager::fromASCII("chromatogramList");
    static const std::u16string kMzML = StringManager::fromASCII("mzML");

    if (!open_tags_.empty()) open_tags_.pop_back();
    const std::u16string_view tag(qname);
    if (tag == kSpectrum)
      endSpectrum_();
    else if (tag == kChromatogram)
      endChromatogram_();
    else if (tag == kSpectrumList || tag == kChromatogramList)
    {
      // From here a precursor or product would again go to the chromatogram, as it does before the
      // first list.
      reading_spectra_ = false;
      progress_logger_.endProgress();
    }
    else if (tag == kMzML)
    {
      // The tables can go before the flushes because the fill works on the pooled items and the
      // options, and looks nothing up here.
      param_groups_.clear();
      source_file_table_.clear();
      sample_table_.clear();
      software_table_.clear();
      instrument_table_.clear();
      processing_table_.clear();
      current_ref_id_.clear();
      // The order matters. The flush may start a fill for the last, partly filled pool, so the
      // wait has to come after it; without the wait those spectra would not reach the map and a
      // fault in them would not be raised.
      flushSpectrumPool_();
      finishSpectrumFill_();
      flushChromatogramPool_();
    }
    sm_.clear();
  }

  // Closes the current spectrum: settles its retention time, parks it for the fill unless it is
  // skipped, and resets the state that belongs to one spectrum. Skipped spectra are counted as
  // well.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endSpectrum_()
  {
    // The elution time serves as RT only if no scan start time was seen. This has to be settled
    // here, since the two terms may come in either order inside the scan.
    if (!scan_time_seen_ && current_spectrum_.metaValueExists("elution time (seconds)"))
    {
      // A userParam of that name may hold text; only a number gives the RT.
      const DataValue& elution = current_spectrum_.getMetaValue("elution time (seconds)");
      if (elution.valueType() == DataValue::DOUBLE_VALUE || elution.valueType() == DataValue::INT_VALUE)
        current_spectrum_.setRT(static_cast<double>(elution));
      else
        warning(LOAD, "The elution time of spectrum '" + current_spectrum_.getNativeID() + "' is not a number: '" +
                          elution.toString() + "'.");
    }
    if (!skip_current_spectrum_)
    {
      PendingSpectrum& pending = spectrum_pool_.emplace_back();
      pending.default_array_length = current_default_length_;
      // The position in the document. If spectrum 1 of 0, 1 and 2 is filtered out, spectrum 2
      // keeps index 2 although it becomes the second entry of the map.
      pending.index = spectra_seen_;
      pending.spectrum = std::move(current_spectrum_);
      // Moved rather than copied, since the encoded text can be large. Without data filling the
      // texts are left behind and cleared below.
      if (file_options_.getFillData()) pending.data = std::move(binary_arrays_);
      // Tested after adding, so a pool size of 0 acts like 1: every spectrum is flushed at once.
      if (spectrum_pool_.size() >= file_options_.getMaxDataPoolSize()) flushSpectrumPool_();
    }
    // Ends a skip caused by the MS level or RT filter. In size-only mode it sets the flag instead,
    // so the contents of the following spectra are ignored and their end tags merely count them.
    skip_current_spectrum_ = file_options_.getSizeOnly();
    scan_time_seen_ = false;
    ++spectra_seen_;
    progress_logger_.setProgress(spectra_seen_);
    // Needed after the move as well, because a moved-from vector is valid but not guaranteed to be
    // empty, and leftover records would be taken for arrays of the next spectrum.
    binary_arrays_.clear();
    current_default_length_ = 0;
  }

  // Works as endSpectrum_ does, with its own pool, counter and skip flag. There is no retention
  // time to settle, because time is an array here.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endChromatogram_()
  {
    // While a spectrum skip is pending (size only), the chromatogram's start was ignored too.
    if (!skip_current_chromatogram_ && !skip_current_spectrum_)
    {
      PendingChromatogram& pending = chromatogram_pool_.emplace_back();
      pending.default_array_length = current_default_length_;
      pending.index = chromatograms_seen_;
      pending.chromatogram = std::move(current_chromatogram_);
      if (file_options_.getFillData()) pending.data = std::move(binary_arrays_);
      if (chromatogram_pool_.size() >= file_options_.getMaxDataPoolSize()) flushChromatogramPool_();
    }
    // Outside size-only mode this stays false; none of the filters sets the chromatogram's skip
    // flag.
    skip_current_chromatogram_ = file_options_.getSizeOnly();
    ++chromatograms_seen_;
    progress_logger_.setProgress(chromatograms_seen_);
    binary_arrays_.clear();
    current_default_length_ = 0;
  }

  // The parser may deliver the text of one element in several pieces, so binary text is appended
  // to the current record piece by piece and nothing here may assume a complete value.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::characters(const XMLCh* chars, const XMLSize_t length)
  {
    if (skip_current_spectrum_ || skip_current_chromatogram_) return;
    if (open_tags_.empty()) return;
    const String& tag = open_tags_.back();
    if (tag == "binary")
    {
      // Text of a "binary" outside any binaryDataArray has no record to go to: dropped.
      if (!binary_arrays_.empty()) StringManager::appendASCII(chars, length, binary_arrays_.back().base64);
      return;
    }
    // The closing index of an indexed file and its checksum are text that the reader does not use;
    // without this line each would cause a warning.
    if (tag == "offset" || tag == "indexListOffset" || tag == "fileChecksum") return;
    if (MzMLReading::isWhiteSpace(chars, length)) return; // the indentation between elements
    String text = StringManager::convert(chars, length);
    text.trim();
    if (!text.empty()) warning(LOAD, "Unhandled character content in tag '" + tag + "': " + text);
  }

  // ------------------------------------------------------------------ cvParam

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::warnUnhandledCV_(const String& accession, const String& parent_tag) const
  {
    warning(LOAD, "Unhandled cvParam '" + accession + "' in tag '" + parent_tag + "'.");
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::warnMissingTarget_(const String& tag, const String& what) const
  {
    warning(LOAD, "A '" + tag + "' element outside " + what + " is skipped.");
  }

  // Checks a term against the vocabulary and converts its value to the term's type. A false result
  // makes the caller drop the term. Obsolete terms, wrong names and unexpected values are reported
  // but kept; missing or unreadable values and unknown terms are dropped, apart from the
  // exceptions below.
  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::checkCVTerm_(const String& parent_tag, const String& accession, const String& name,
                                           const String& value, DataValue& typed)
  {
    // The text is the starting value, and it stays for string, date and untyped terms.
    typed = DataValue(value);
    if (!vocabulary_.exists(accession))
    {
      // Sample terms may come from other vocabularies: applySampleTerm_ tells them apart by
      // prefix, so they go on without any check.
      if (parent_tag == "sample") return true;
      warning(LOAD, "Unknown cvParam '" + accession + "' in tag '" + parent_tag + "'.");
      return false;
    }
    const ControlledVocabulary::CVTerm& term = vocabulary_.getTerm(accession);
    if (term.obsolete)
      warning(LOAD, "Obsolete CV term '" + accession + " - " + term.name + "' used in tag '" + parent_tag + "'.");
    // Compared without surrounding white space, so a stray blank in the file or the vocabulary
    // gives no warning. The accession decides the meaning; a wrong name does not drop the term.
    const std::string_view given_name = MzMLReading::trimmedView(name), cv_name = MzMLReading::trimmedView(term.name);
    if (given_name != cv_name)
      warning(LOAD, "Name of CV term not correct: '" + term.id + " - " + String(given_name) + "' should be '" +
                        String(cv_name) + "'");

    using Type = ControlledVocabulary::CVTerm;
    // Built only for a warning: most terms pass.
    auto prefix = [&] {
      return "The CV term '" + accession + " - " + term.name + "' used in tag '" + parent_tag + "'";
    };
    const int type = term.xref_type;
    if (value.empty())
    {
      // A term that takes text or nothing is complete without a value. Any other type needs one,
      // apart from the array names below.
      if (type == Type::XSD_STRING || type == Type::NONE) return true;
      // An array-kind term names its array; its value type is that of the array's values.
      if (parent_tag == "binaryDataArray" && vocabulary_.isChildOf(accession, "MS:1000513")) return true;
      warning(LOAD, prefix() + " should have a numerical value. The value is '" + value + "'.");
      return false;
    }
    switch (type)
    {
    case Type::XSD_STRING:
      return true;
    case Type::XSD_INTEGER:
    case Type::XSD_NEGATIVE_INTEGER:
    case Type::XSD_POSITIVE_INTEGER:
    case Type::XSD_NON_NEGATIVE_INTEGER:
    case Type::XSD_NON_POSITIVE_INTEGER:
      try
      {
        // All integer kinds share this conversion. The result replaces the text, so a meta value
        // made from it is a number.
        typed = DataValue(value.toInt());
      }
      catch (const Exception::ConversionError&)
      {
        warning(LOAD, prefix() + " must have an integer value. The value is '" + value + "'.");
        return false;
      }
      return true;
    case Type::XSD_DECIMAL:
      try
      {
        typed = DataValue(value.toDouble());
      }
      catch (const Exception::ConversionError&)
      {
        warning(LOAD, prefix() + " must have a floating-point value. The value is '" + value + "'.");
        return false;
      }
      return true;
    case Type::XSD_DATE:
      try
      {
        // Parsed on a temporary only to learn whether the date is readable; the term keeps its
        // text.
        DateTime().set(value);
      }
      catch (const Exception::ParseError&)
      {
        warning(LOAD, prefix() + " must be a valid date. The value is '" + value + "'.");
        return false;
      }
      return true;
    case Type::NONE:
      // A value on a term that should have none is reported and kept. PATO terms are exempt from
      // the warning, as applySampleTerm_ stores their values.
      if (!accession.hasPrefix("PATO:"))
        warning(LOAD, prefix() + " must not have a value. The value is '" + value + "'.");
      return true;
    default:
      warning(LOAD, prefix() + " has the unknown value type '" +
                        Type::getXRefTypeName(static_cast<Type::XRefType>(type)) + "'.");
      return true;
    }
  }

  // Three steps in a fixed order: note compressions the vocabulary does not know, check and type
  // the value, then pass the term to the rule of its parent element. Terms of a referenced
  // parameter group arrive here in the same way as direct ones.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyCVParam_(const String& grandparent_tag, const String& parent_tag,
                                            const String& accession, const String& name, const String& value,
                                            const String& unit_accession)
  {
    // A compression newer than the vocabulary: the array cannot be decoded, whatever else holds.
    if (parent_tag == "binaryDataArray" && !binary_arrays_.empty() && !vocabulary_.exists(accession) &&
        name.hasSubstring("compression"))
      binary_arrays_.back().unsupported_compression = accession;

    DataValue typed;
    if (!checkCVTerm_(parent_tag, accession, name, value, typed)) return;
    // The unit is attached to the typed value, so it stays with the number in those rules that
    // store meta values.
    if (!unit_accession.empty()) typed.setUnit(unit_accession);

    if (parent_tag == "run")
    {
      if (accession == "MS:1000858")
        target_map_->setFractionIdentifier(value);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "binaryDataArray")
      applyBinaryDataArrayTerm_(accession, value, name);
    else if (parent_tag == "spectrum")
      applySpectrumTerm_(accession, value, typed);
    else if (parent_tag == "scanWindow")
    {
      std::vector<ScanWindow>& windows = current_spectrum_.getInstrumentSettings().getScanWindows();
      // A scanWindow start tag appends its window first, so the list is empty only if a parameter
      // arrives without one.
      if (windows.empty())
        warnMissingTarget_("scanWindow", "a scanWindowList");
      else if (accession == "MS:1000501")
        windows.back().begin = value.toDouble();
      else if (accession == "MS:1000500")
        windows.back().end = value.toDouble();
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "referenceableParamGroup")
    {
      // Kept as raw texts instead of being applied, because the meaning depends on the element
      // that later refers to the group. A term that failed the check above is not stored.
      SemanticValidator::CVTerm term;
      term.accession = accession;
      term.name = name;
      term.value = value;
      term.has_value = !value.empty();
      term.unit_accession = unit_accession;
      term.has_unit_accession = !unit_accession.empty();
      param_groups_[current_ref_id_].push_back(term);
    }
    else if (parent_tag == "selectedIon")
      applySelectedIonTerm_(accession, value);
    else if (parent_tag == "activation")
      applyActivationTerm_(accession, value, typed);
    else if (parent_tag == "isolationWindow")
      applyIsolationWindowTerm_(grandparent_tag, accession, value);
    else if (parent_tag == "scanList")
    {
      // Any descendant of this accession counts, and the vocabulary's name for it is stored, so a
      // misspelled name in the file has no effect.
      if (vocabulary_.isChildOf(accession, "MS:1000570"))
        current_spectrum_.getAcquisitionInfo().setMethodOfCombination(vocabulary_.getTerm(accession).name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "scan")
      applyScanTerm_(accession, value, unit_accession, typed);
    else if (parent_tag == "contact" || parent_tag == "sourceFile" || parent_tag == "sample" ||
             parent_tag == "instrumentConfiguration" || parent_tag == "source" || parent_tag == "analyzer" ||
             parent_tag == "detector" || parent_tag == "processingMethod" || parent_tag == "fileContent" ||
             parent_tag == "software")
      applyRunLevelTerm_(parent_tag, accession, name, value, typed);
    else if (parent_tag == "chromatogram")
      applyChromatogramTerm_(accession, value);
    else if (parent_tag != "target")
      warnUnhandledCV_(accession, parent_tag);
  }

  // The terms go to the last record. The helper takes the encoding terms first; what remains is
  // either the name of the array, an unknown compression, or something to warn about.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyBinaryDataArrayTerm_(const String& accession, const String& value,
                                                        const String& name)
  {
    if (binary_arrays_.empty())
    {
      warnMissingTarget_("binaryDataArray", "a binaryDataArrayList");
      return;
    }
    if (MzMLHandlerHelper::handleBinaryDataArrayCVParam(binary_arrays_, accession, value, name)) return;
    // The name is the key to everything that follows: the fill finds its peak arrays by "m/z
    // array", "time array" and "intensity array". It comes from the vocabulary, so the file's own
    // spelling does not matter.
    if (vocabulary_.isChildOf(accession, "MS:1000513"))
      binary_arrays_.back().meta.setName(vocabulary_.getTerm(accession).name);
    else if (vocabulary_.isChildOf(accession, "MS:1000572"))
    {
      // A compression this reader cannot undo: decoding the array must fail, not guess.
      binary_arrays_.back().unsupported_compression = accession;
      warnUnhandledCV_(accession, "binaryDataArray");
    }
    else
      warnUnhandledCV_(accession, "binaryDataArray");
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySpectrumTerm_(const String& accession, const String& value, const DataValue& typed)
  {
    using namespace MzMLReading;
    InstrumentSettings& settings = current_spectrum_.getInstrumentSettings();
    // The lookups form one chain in which the first match ends the search, and each variable is
    // declared in its own condition.
    if (int code = findCode(kScanModes, accession); code >= 0)
      settings.setScanMode(static_cast<InstrumentSettings::ScanMode>(code));
    else if (int type = findCode(kSpectrumTypes, accession); type >= 0)
      current_spectrum_.setType(static_cast<SpectrumSettings::SpectrumType>(type));
    else if (accession == "MS:1000511")
    {
      const int level = value.toInt();
      // The stored level is unsigned, so a negative one becomes 0. The filter below still sees the
      // number as written.
      current_spectrum_.setMSLevel(static_cast<unsigned int>(std::max(level, 0)));
      // From here startElement ignores the rest of this spectrum, its arrays included, and
      // endSpectrum_ does not park it. What was read before this term is discarded with it.
      if (file_options_.hasMSLevels() && !file_options_.containsMSLevel(level)) skip_current_spectrum_ = true;
    }
    else if (accession == "MS:1000497")
      settings.setZoomScan(true);
    else if (accession == "MS:1000130")
      settings.setPolarity(IonSource::POSITIVE);
    else if (accession == "MS:1000129")
      settings.setPolarity(IonSource::NEGATIVE);
    else if (const char* key = findKey(kSpectrumKeys, accession))
      current_spectrum_.setMetaValue(key, typed);
    else
      warnUnhandledCV_(accession, "spectrum");
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyScanTerm_(const String& accession, const String& value,
                                             const String& unit_accession, const DataValue& typed)
  {
    using namespace MzMLReading;
    // Converts to seconds: 2.5 with unit UO:0000031 becomes 150, and a value with any other unit
    // or none is taken as seconds already.
    const double minutes = unit_accession == "UO:0000031" ? 60.0 : 1.0;
    if (accession == "MS:1000016")
    {
      const double rt = value.toDouble() * minutes;
      current_spectrum_.setRT(rt);
      // Tells endSpectrum_ that the RT is settled, so an elution time does not replace it.
      scan_time_seen_ = true;
      // Tested on seconds, so the range option has to be in seconds too. Terms that came before
      // this one have been applied already, but the spectrum is dropped as a whole.
      if (file_options_.hasRTRange() && !rangeContains_(file_options_.getRTRange(), rt)) skip_current_spectrum_ = true;
    }
    else if (accession == "MS:1000826")
      current_spectrum_.setMetaValue("elution time (seconds)", value.toDouble() * minutes);
    else if (const char* key = findKey(kScanKeys, accession))
      current_spectrum_.setMetaValue(key, typed);
    else if (const char* text_key = findKey(kScanTexts, accession))
      current_spectrum_.setMetaValue(text_key, String(findKey(kScanTextValues, accession)));
    else
      warnUnhandledCV_(accession, "scan");
  }

  // A chromatogram has exactly one precursor, so null is possible only for a spectrum whose
  // precursor list is still empty. The pointer goes into a vector and is good until the next
  // precursor is added.
  template <typename PeakMapT>
  Precursor* MzMLHandler<PeakMapT>::currentPrecursor_()
  {
    if (!reading_spectra_) return &current_chromatogram_.getPrecursor();
    std::vector<Precursor>& precursors = current_spectrum_.getPrecursors();
    return precursors.empty() ? nullptr : &precursors.back();
  }

  // Follows the same rule as currentPrecursor_, for products.
  template <typename PeakMapT>
  Product* MzMLHandler<PeakMapT>::currentProduct_()
  {
    if (!reading_spectra_) return &current_chromatogram_.getProduct();
    std::vector<Product>& products = current_spectrum_.getProducts();
    return products.empty() ? nullptr : &products.back();
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySelectedIonTerm_(const String& accession, const String& value)
  {
    // The start tag has already counted this ion, so the first one arrives with a count of 1.
    // Later ions are left out here, as they would overwrite the m/z and charge of the first.
    if (selected_ion_counter_ > 1) return;
    Precursor* precursor = currentPrecursor_();
    if (precursor == nullptr) return warnMissingTarget_("selectedIon", "a precursor");
    // The isolation window's target writes the same m/z field, so with both present the one that
    // comes later in the document remains.
    if (accession == "MS:1000744")
      precursor->setMZ(value.toDouble());
    else if (accession == "MS:1000041")
      precursor->setCharge(value.toInt());
    else if (accession == "MS:1000042")
      precursor->setIntensity(static_cast<float>(value.toDouble()));
    else if (accession == "MS:1000633")
      precursor->getPossibleChargeStates().push_back(value.toInt());
    else
      warnUnhandledCV_(accession, "selectedIon");
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyActivationTerm_(const String& accession, const String& value,
                                                   const DataValue& typed)
  {
    using namespace MzMLReading;
    Precursor* precursor = currentPrecursor_();
    if (precursor == nullptr) return warnMissingTarget_("activation", "a precursor");
    // The mere presence of the term is the information, so a fixed "true" is stored.
    if (accession == "MS:1000245")
      precursor->setMetaValue("charge stripping", String("true"));
    else if (const char* key = findKey(kActivationKeys, accession))
      precursor->setMetaValue(key, typed);
    else if (accession == "MS:1000509")
      precursor->setActivationEnergy(value.toDouble());
    else if (accession == "MS:1000044")
      return;
    else if (int method = findCode(kActivationMethods, accession); method >= 0)
      precursor->getActivationMethods().insert(static_cast<Precursor::ActivationMethod>(method));
    else
      warnUnhandledCV_(accession, "activation");
  }

  // The same three terms serve precursors and products, and only the grandparent tells which is
  // meant. Windows under any other element are ignored without a warning.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyIsolationWindowTerm_(const String& grandparent_tag, const String& accession,
                                                        const String& value)
  {
    if (grandparent_tag == "precursor")
    {
      Precursor* precursor = currentPrecursor_();
      if (precursor == nullptr) return warnMissingTarget_("isolationWindow", "a precursor");
      if (accession == "MS:1000827")
        precursor->setMZ(value.toDouble());
      else if (accession == "MS:1000828")
        precursor->setIsolationWindowLowerOffset(value.toDouble());
      else if (accession == "MS:1000829")
        precursor->setIsolationWindowUpperOffset(value.toDouble());
      else
        warnUnhandledCV_(accession, "isolationWindow");
    }
    else if (grandparent_tag == "product")
    {
      Product* product = currentProduct_();
      if (product == nullptr) return warnMissingTarget_("isolationWindow", "a product");
      if (accession == "MS:1000827")
        product->setMZ(value.toDouble());
      else if (accession == "MS:1000828")
        product->setIsolationWindowLowerOffset(value.toDouble());
      else if (accession == "MS:1000829")
        product->setIsolationWindowUpperOffset(value.toDouble());
      else
        warnUnhandledCV_(accession, "isolationWindow");
    }
  }

  // Here the type is stored as a code and the name as text. Other terms cause a warning and leave
  // the chromatogram unchanged.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyChromatogramTerm_(const String& accession, const String& value)
  {
    if (int type = MzMLReading::findCode(MzMLReading::kChromatogramTypes, accession); type >= 0)
      current_chromatogram_.setChromatogramType(static_cast<ChromatogramSettings::ChromatogramType>(type));
    else if (accession == "MS:1000809")
      current_chromatogram_.setName(value);
    else
      warnUnhandledCV_(accession, "chromatogram");
  }

  // ------------------------------------------------------------------ run-level terms

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyRunLevelTerm_(const String& parent_tag, const String& accession,
                                                 const String& name, const String& value, const DataValue& typed)
  {
    if (parent_tag == "contact")
    {
      std::vector<ContactPerson>& contacts = target_map_->getContacts();
      if (contacts.empty()) return warnMissingTarget_("contact", "a contact element");
      ContactPerson& contact = contacts.back();
      if (accession == "MS:1000586")
        contact.setName(value);
      else if (accession == "MS:1000587")
        contact.setAddress(value);
      else if (accession == "MS:1000588")
        contact.setURL(value);
      else if (accession == "MS:1000589")
        contact.setEmail(value);
      else if (accession == "MS:1000590")
        contact.setInstitution(value);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "sourceFile")
    {
      // The accession decides between the two checksum kinds. File type and native id type are
      // recognised as descendants of a parent term and stored by their vocabulary names.
      SourceFile& file = source_file_table_[current_ref_id_];
      if (accession == "MS:1000569")
        file.setChecksum(value, SourceFile::ChecksumType(1));
      else if (accession == "MS:1000568")
        file.setChecksum(value, SourceFile::ChecksumType(2));
      else if (vocabulary_.isChildOf(accession, "MS:1000560"))
        file.setFileType(vocabulary_.getTerm(accession).name);
      else if (vocabulary_.isChildOf(accession, "MS:1000767"))
        file.setNativeIDType(vocabulary_.getTerm(accession).name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "sample")
      applySampleTerm_(sample_table_[current_ref_id_], accession, name, value, typed);
    else if (parent_tag == "instrumentConfiguration")
      applyInstrumentTerm_(instrument_table_[current_ref_id_], accession, value, typed);
    else if (parent_tag == "source" || parent_tag == "analyzer" || parent_tag == "detector")
    {
      // The component's start tag has appended it to this instrument, so the last of its kind is
      // the one meant. If there is none, the term is ignored.
      Instrument& instrument = instrument_table_[current_ref_id_];
      if (parent_tag == "source" && !instrument.getIonSources().empty())
        applySourceTerm_(instrument.getIonSources().back(), accession, typed);
      else if (parent_tag == "analyzer" && !instrument.getMassAnalyzers().empty())
        applyAnalyzerTerm_(instrument.getMassAnalyzers().back(), accession, value);
      else if (parent_tag == "detector" && !instrument.getIonDetectors().empty())
        applyDetectorTerm_(instrument.getIonDetectors().back(), accession, value);
    }
    else if (parent_tag == "software")
    {
      // For MS:1000799 the value holds the software's name; for the other terms in this branch the
      // term's own name is the software.
      if (vocabulary_.isChildOf(accession, "MS:1000531"))
        software_table_[current_ref_id_].setName(accession == "MS:1000799" ? value : name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "processingMethod")
    {
      // The last record belongs to the processingMethod that is open now, as its start tag
      // appended it.
      std::vector<DataProcessing>& records = processing_table_[current_ref_id_];
      if (records.empty()) return warnMissingTarget_("processingMethod", "a dataProcessing element");
      applyProcessingTerm_(records.back(), accession, value, typed);
    }
    else if (parent_tag == "fileContent")
    {
      // Nothing of the file content is stored. The branch exists to accept the two known families
      // of terms without a warning.
      if (!vocabulary_.isChildOf(accession, "MS:1000524") && !vocabulary_.isChildOf(accession, "MS:1000525"))
        warnUnhandledCV_(accession, parent_tag);
    }
  }

  // Terms from foreign vocabularies may come here unchecked, with their text as value. For PATO
  // the name is the key and the value the content, while for GO and BTO the name itself is the
  // content under a fixed key.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySampleTerm_(Sample& sample, const String& accession, const String& name,
                                               const String& value, const DataValue& typed)
  {
    if (accession == "MS:1000001")
      sample.setNumber(value);
    else if (accession == "MS:1000004")
      sample.setMass(value.toDouble());
    else if (accession == "MS:1000005")
      sample.setVolume(value.toDouble());
    else if (accession == "MS:1000006")
      sample.setConcentration(value.toDouble());
    else if (accession == "MS:1000053")
      sample.setMetaValue("sample batch", typed);
    else if (int state = MzMLReading::findCode(MzMLReading::kSampleStates, accession); state >= 0)
      sample.setState(static_cast<Sample::SampleState>(state));
    else if (accession.hasPrefix("PATO:"))
      sample.setMetaValue(name, typed);
    else if (accession.hasPrefix("GO:"))
      sample.setMetaValue("GO cellular component", name);
    else if (accession.hasPrefix("BTO:"))
      sample.setMetaValue("brenda source tissue", name);
    else
      warnUnhandledCV_(accession, "sample");
  }

  // The parent term MS:1000031 alone names no model, so it is accepted and nothing is set; a
  // descendant sets the instrument's name from the vocabulary.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyInstrumentTerm_(Instrument& instrument, const String& accession,
                                                   const String& value, const DataValue& typed)
  {
    using namespace MzMLReading;
    if (accession == "MS:1000031") return;
    if (vocabulary_.isChildOf(accession, "MS:1000031"))
      instrument.setName(vocabulary_.getTerm(accession).name);
    else if (const char* key = findKey(kInstrumentKeys, accession))
      instrument.setMetaValue(key, typed);
    else if (accession == "MS:1000032")
      instrument.setCustomizations(value);
    else if (accession == "MS:1000216")
      instrument.setMetaValue("field-free region", String("true"));
    else if (accession == "MS:1000319")
      instrument.setMetaValue("space charge effect", String("true"));
    else if (int optics = findCode(kIonOptics, accession); optics >= 0)
      instrument.setIonOptics(static_cast<Instrument::IonOpticsType>(optics));
    else
      warnUnhandledCV_(accession, "instrumentConfiguration");
  }

  // Inlet and ionization terms set enumeration values, the next table sets typed meta values, and
  // the last two store a fixed text under one common key each.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySourceTerm_(IonSource& source, const String& accession, const DataValue& typed)
  {
    using namespace MzMLReading;
    if (int inlet = findCode(kInletTypes, accession); inlet >= 0)
      source.setInletType(static_cast<IonSource::InletType>(inlet));
    else if (int method = findCode(kIonizationMethods, accession); method >= 0)
      source.setIonizationMethod(static_cast<IonSource::IonizationMethod>(method));
    else if (const char* key = findKey(kSourceKeys, accession))
      source.setMetaValue(key, typed);
    else if (const char* laser = findKey(kLaserTypes, accession))
      source.setMetaValue("laser type", String(laser));
    else if (const char* application = findKey(kMatrixApplications, accession))
      source.setMetaValue("matrix application type", String(application));
    else
      warnUnhandledCV_(accession, "source");
  }

  // The type and the reflectron state are enumeration codes; the terms between them are read as
  // numbers straight from the text, and an unreadable one ends in the conversion handler of
  // startElement.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyAnalyzerTerm_(MassAnalyzer& analyzer, const String& accession,
                                                 const String& value)
  {
    using namespace MzMLReading;
    if (int type = findCode(kAnalyzerTypes, accession); type >= 0)
      analyzer.setType(static_cast<MassAnalyzer::AnalyzerType>(type));
    else if (accession == "MS:1000014")
      analyzer.setAccuracy(value.toDouble());
    else if (accession == "MS:1000022")
      analyzer.setTOFTotalPathLength(value.toDouble());
    else if (accession == "MS:1000024")
      analyzer.setFinalMSExponent(value.toInt());
    else if (accession == "MS:1000025")
      analyzer.setMagneticFieldStrength(value.toDouble());
    else if (int state = findCode(kReflectronStates, accession); state >= 0)
      analyzer.setReflectronState(static_cast<MassAnalyzer::ReflectronState>(state));
    else
      warnUnhandledCV_(accession, "analyzer");
  }

  // Follows the analyzer rule: first the detector type, then the numeric settings, then the
  // acquisition mode.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyDetectorTerm_(IonDetector& detector, const String& accession,
                                                 const String& value)
  {
    using namespace MzMLReading;
    if (int type = findCode(kDetectorTypes, accession); type >= 0)
      detector.setType(static_cast<IonDetector::Type>(type));
    else if (accession == "MS:1000028")
      detector.setResolution(value.toDouble());
    else if (accession == "MS:1000029")
      detector.setADCSamplingFrequency(value.toDouble());
    else if (int mode = findCode(kAcquisitionModes, accession); mode >= 0)
      detector.setAcquisitionMode(static_cast<IonDetector::AcquisitionMode>(mode));
    else
      warnUnhandledCV_(accession, "detector");
  }

  // A term becomes a threshold, the completion time or one action, tested in that order. Actions
  // go into a set, so a repeated term changes nothing.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyProcessingTerm_(DataProcessing& processing, const String& accession,
                                                   const String& value, const DataValue& typed)
  {
    if (const char* key = MzMLReading::findKey(MzMLReading::kProcessingKeys, accession))
    {
      processing.setMetaValue(key, typed);
      return;
    }
    if (accession == "MS:1000747")
    {
      processing.setCompletionTime(asDateTime_(value));
      return;
    }
    for (const MzMLReading::ProcessingRule& rule : MzMLReading::kProcessingRules)
    {
      // The exact comparison comes first and is cheap; the vocabulary is searched for ancestors
      // only if the rule allows descendants.
      if (accession != rule.accession && !(rule.or_below && vocabulary_.isChildOf(accession, rule.accession)))
        continue;
      processing.getProcessingActions().insert(static_cast<DataProcessing::ProcessingAction>(rule.action));
      return;
    }
    warnUnhandledCV_(accession, "processingMethod");
  }

  // ------------------------------------------------------------------ userParam

  template <typename PeakMapT>
  MetaInfoInterface* MzMLHandler<PeakMapT>::userParamTarget_(const String& grandparent_tag, const String& parent_tag,
                                                             bool& silent)
  {
    silent = false;
    // Gives the newest element of a list, which is the one whose tag is open, or null for an empty
    // list.
    auto last = [](auto& list) -> MetaInfoInterface* { return list.empty() ? nullptr : &list.back(); };
    if (parent_tag == "run") return target_map_;
    if (parent_tag == "instrumentConfiguration") return &instrument_table_[current_ref_id_];
    if (parent_tag == "source") return last(instrument_table_[current_ref_id_].getIonSources());
    if (parent_tag == "analyzer") return last(instrument_table_[current_ref_id_].getMassAnalyzers());
    if (parent_tag == "detector") return last(instrument_table_[current_ref_id_].getIonDetectors());
    if (parent_tag == "sample") return &sample_table_[current_ref_id_];
    if (parent_tag == "software") return &software_table_[current_ref_id_];
    if (parent_tag == "contact") return last(target_map_->getContacts());
    if (parent_tag == "sourceFile") return &source_file_table_[current_ref_id_];
    if (parent_tag == "binaryDataArray") return binary_arrays_.empty() ? nullptr : &binary_arrays_.back().meta;
    if (parent_tag == "spectrum") return &current_spectrum_;
    if (parent_tag == "chromatogram") return &current_chromatogram_;
    if (parent_tag == "scanList") return &current_spectrum_.getAcquisitionInfo();
    if (parent_tag == "scan") return last(current_spectrum_.getAcquisitionInfo());
    if (parent_tag == "scanWindow") return last(current_spectrum_.getInstrumentSettings().getScanWindows());
    if (parent_tag == "isolationWindow")
    {
      silent = true;
      if (grandparent_tag == "precursor") return currentPrecursor_();
      if (grandparent_tag == "product") return currentProduct_();
      return nullptr;
    }
    if (parent_tag == "selectedIon")
    {
      silent = true;
      // Parameters of a second or later ion are dropped without a warning, as the selectedIonList
      // has already announced the loss. Those of the first ion go to the precursor itself.
      return selected_ion_counter_ > 1 ? nullptr : currentPrecursor_();
    }
    if (parent_tag == "activation") return currentPrecursor_();
    if (parent_tag == "processingMethod") return last(processing_table_[current_ref_id_]);
    // Quiet for fileContent only; with any other unlisted parent the parameter is reported as
    // unhandled.
    silent = parent_tag == "fileContent";
    return nullptr;
  }

  // A value that does not fit its type is reported and still stored as text, so no user parameter
  // is lost merely through a wrong type.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyUserParam_(const String& grandparent_tag, const String& parent_tag,
                                              const String& name, const String& type, const String& value)
  {
    DataValue typed;
    if (!MzMLReading::typedUserValue(type, value, typed))
      warning(LOAD, "The userParam '" + name + "' of type '" + type + "' has the value '" + value +
                        "', which is not of that type; it is kept as text.");
    bool silent = false;
    MetaInfoInterface* target = userParamTarget_(grandparent_tag, parent_tag, silent);
    if (target != nullptr)
      target->setMetaValue(name, typed);
    else if (!silent)
      warning(LOAD, "Unhandled userParam '" + name + "' in tag '" + parent_tag + "'.");
  }

  // ------------------------------------------------------------------ pools and fill

  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::rangeContains_(const DRange<1>& range, double x)
  {
    if (std::isnan(x)) return true;
    return range.minPosition(0) <= x && x < range.maxPosition(0);
  }

  // Decodes one block in parallel and returns the description of its first failure, or an empty
  // text. Each turn of the loop touches its own pool entry, and the common failure record is the
  // only thing the threads write together.
  template <typename PeakMapT>
  String MzMLHandler<PeakMapT>::fillSpectrumPool_(std::vector<PendingSpectrum>& pool) const
  {
    MzMLReading::FirstFailure failure;
    const long n = static_cast<long>(pool.size());
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i)
    {
      // Once an item has failed the block will not be used, so later items are not worth decoding.
      // Earlier ones still are, because one of them may hold the fault that has to be reported.
      if (failure.skips(i)) continue;
      PendingSpectrum& pending = pool[i];
      try
      {
        fillSpectrum_(pending.data, pending.default_array_length, file_options_, pending.spectrum);
        // Sorting is part of the parallel work and is left out when the peaks are in order
        // already.
        if (file_options_.getSortSpectraByMZ() && !pending.spectrum.peaksSortedByMZ()) pending.spectrum.sortPeaksByMZ();
      }
      catch (...)
      {
        // No exception may leave an OpenMP region, as that would end the program. Everything is
        // therefore caught here and kept as text until the block is collected.
        failure.record(i,
                       [&] { return MzMLReading::describeFillFailure("spectrum", pending.index, pending.spectrum); });
      }
      // The decoded arrays are in the spectrum now: free them here, keep the text buffers.
      for (BinaryData& record : pending.data) pending.spare_texts.push_back(std::move(record.base64));
      // Swapping with an empty vector releases the memory, which clear() alone would not do;
      // otherwise the decoded arrays of a whole block would stay allocated until it is collected.
      std::vector<BinaryData>().swap(pending.data);
    }
    return failure.message();
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::finishSpectrumFill_()
  {
    // Nothing is pending before the first block and after one has been collected, so calling this
    // twice in a row does no harm.
    if (!filling_failure_.valid()) return;
    const String failure = filling_failure_.get();
    // Raised before any spectrum of the block is appended, so the map then holds complete earlier
    // blocks and nothing of the faulty one.
    if (!failure.empty()) throw Exception::ParseError(MzMLReading::kSource, __LINE__, "<unknown>", String(), failure);
    // Bounds the stock of spare buffers to four per pool slot: with a pool size of 100 at most 400
    // are kept, and the rest are freed with the pool.
    const std::size_t keep = 4 * std::min(file_options_.getMaxDataPoolSize(), MzMLReading::kMaxListReserve);
    for (PendingSpectrum& pending : filling_pool_)
    {
      target_map_->push_back(std::move(pending.spectrum));
      for (String& text : pending.spare_texts)
        if (free_texts_.size() < keep) free_texts_.push_back(std::move(text));
    }
    filling_pool_.clear();
  }

  // Collects the block in progress first, which keeps the document order and means that one block
  // at most is being filled while another is being read. A full pool thus makes the parse wait if
  // the fill is slower.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::flushSpectrumPool_()
  {
    finishSpectrumFill_();
    if (spectrum_pool_.empty()) return;
    if (!file_options_.getFillData())
    {
      // Without data there is nothing to decode, so the spectra go straight to the map. The
      // options are the same for all blocks, so no fill is pending in this mode.
      for (PendingSpectrum& pending : spectrum_pool_) target_map_->push_back(std::move(pending.spectrum));
      spectrum_pool_.clear();
      return;
    }
    // Decoding is most of the work: the block is filled while the parse reads the next one.
    filling_pool_.swap(spectrum_pool_);
    // The vector swapped in was emptied when its block was collected; it takes the spectra of the
    // next block.
    spectrum_pool_.clear();
    spectrum_pool_.reserve(std::min(file_options_.getMaxDataPoolSize(), MzMLReading::kMaxListReserve));
    // With one thread the block is filled on the parsing thread, when it is collected.
    const auto policy = omp_get_max_threads() > 1 ? std::launch::async : std::launch::deferred;
    // The task works on filling_pool_ and file_options_ through `this`. Neither may change, and
    // the handler must not go away, until finishSpectrumFill_ has waited for the result.
    filling_failure_ = std::async(policy, [this] { return describeFailure_(fillSpectrumPool_(filling_pool_)); });
  }

  // Fills and appends in one call, on the parse's own time, so there is no pending state to
  // collect. Without data filling the chromatograms are appended as they are.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::flushChromatogramPool_()
  {
    if (file_options_.getFillData())
    {
      MzMLReading::FirstFailure failure;
      const long n = static_cast<long>(chromatogram_pool_.size());
#pragma omp parallel for schedule(static)
      // Unlike the spectrum loop this one tries every item even after a failure; the record still
      // keeps the lowest-numbered fault.
      for (long i = 0; i < n; ++i)
      {
        PendingChromatogram& pending = chromatogram_pool_[i];
        try
        {
          fillChromatogram_(pending.data, pending.default_array_length, file_options_, pending.chromatogram);
          if (file_options_.getSortChromatogramsByRT() && !pending.chromatogram.peaksSortedByRT())
            pending.chromatogram.sortPeaksByRT();
        }
        catch (...)
        {
          failure.record(i, [&] {
            return MzMLReading::describeFillFailure("chromatogram", pending.index, pending.chromatogram);
          });
        }
      }
      // Thrown after the parallel region has ended and before anything is appended, so none of the
      // block's chromatograms reach the map.
      if (failure.seen())
        throw Exception::ParseError(MzMLReading::kSource, __LINE__, "<unknown>", String(),
                                    describeFailure_(failure.message()));
    }
    for (PendingChromatogram& pending : chromatogram_pool_)
      target_map_->addChromatogram(std::move(pending.chromatogram));
    chromatogram_pool_.clear();
  }

  // Prepares `container` for the arrays beyond the two peak arrays. Later values are matched by
  // order alone, so the container must come in without extra arrays, and the order of creation
  // here must equal the order of counting in copyExtraArrayValues_.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::prepareExtraArrays_(const std::vector<BinaryData>& data, const String& position_name,
                                                  ContainerT& container) const
  {
    // Two records or fewer are taken to be just the peak arrays, and the callers then copy no
    // extra values either.
    if (data.size() > 2)
    {
      for (const BinaryData& record : data)
      {
        const String& array_name = record.meta.getName();
        if (array_name == position_name || array_name == "intensity array") continue;
        if (record.data_type == BinaryData::DT_FLOAT)
        {
          auto& array = container.getFloatDataArrays().emplace_back();
          array.reserve(record.size);
          // Assigns the description part only, that is the name and meta values of the record; the
          // values follow peak by peak.
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
        else if (record.data_type == BinaryData::DT_INT)
        {
          auto& array = container.getIntegerDataArrays().emplace_back();
          array.reserve(record.size);
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
        else if (record.data_type == BinaryData::DT_STRING)
        {
          auto& array = container.getStringDataArrays().emplace_back();
          array.reserve(record.decoded_char.size());
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
      }
    }
    // The two peak arrays get no array object of their own, so what was noted on them would be
    // lost. Their meta values are put on the container instead.
    for (const BinaryData& record : data)
    {
      const String& array_name = record.meta.getName();
      if (array_name != position_name && array_name != "intensity array") continue;
      std::vector<String> keys;
      record.meta.getKeys(keys);
      for (const String& key : keys) container.setMetaValue(key, record.meta.getMetaValue(key));
    }
  }

  // Appends the values at `position` of all extra arrays. It is called once for each peak that is
  // kept, so a peak removed by a range filter also leaves no value and the extra arrays stay in
  // step with the peaks.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::copyExtraArrayValues_(const std::vector<BinaryData>& data, std::size_t position,
                                                    const String& position_name, ContainerT& container) const
  {
    std::size_t float_index = 0, int_index = 0, string_index = 0;
    for (const BinaryData& record : data)
    {
      const String& array_name = record.meta.getName();
      if (array_name == position_name || array_name == "intensity array") continue;
      if (record.data_type == BinaryData::DT_FLOAT)
      {
        // An extra array may be shorter than the peak arrays. It then stops growing, and the
        // others go on.
        if (position < record.size)
        {
          // The container stores single precision, so 64-bit values are narrowed here.
          const float v = record.precision == BinaryData::PRE_64 ? static_cast<float>(record.floats_64[position])
                                                                 : record.floats_32[position];
          container.getFloatDataArrays()[float_index].push_back(v);
        }
        // Counted even when no value was added, since the index stands for the array and not for
        // its values. With records float, integer, float the second float record has index 1.
        ++float_index;
      }
      else if (record.data_type == BinaryData::DT_INT)
      {
        if (position < record.size)
        {
          const int v = record.precision == BinaryData::PRE_64 ? static_cast<int>(record.ints_64[position])
                                                               : record.ints_32[position];
          container.getIntegerDataArrays()[int_index].push_back(v);
        }
        ++int_index;
      }
      else if (record.data_type == BinaryData::DT_STRING)
      {
        if (position < record.decoded_char.size())
          container.getStringDataArrays()[string_index].push_back(record.decoded_char[position]);
        ++string_index;
      }
    }
  }

  // Decodes the arrays of one spectrum and turns them into peaks. It runs on several threads at
  // once, so it works on its arguments and leaves the handler's members alone. Faults that make
  // the peaks meaningless throw; a wrong announced length is corrected with a warning.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::fillSpectrum_(std::vector<BinaryData>& data, std::size_t& default_length,
                                            const PeakFileOptions& options, SpectrumType& spectrum) const
  {
    MzMLHandlerHelper::decodeBase64Arrays(data, options.getSkipXMLChecks());
    bool mz64 = true, int64 = true;
    // An index of -1 survives if no record has the name, because the helper leaves its arguments
    // unchanged in that case.
    int mz_index = -1, int_index = -1;
    MzMLHandlerHelper::computeDataProperties_(data, mz64, mz_index, "m/z array");
    MzMLHandlerHelper::computeDataProperties_(data, int64, int_index, "intensity array");
    if (mz_index == -1 || int_index == -1)
    {
      // A spectrum announced as empty may do without arrays. In both cases it stays in the result
      // without peaks, and its other arrays are not attached.
      if (default_length != 0)
        warning(LOAD, "The m/z or intensity array of spectrum '" + spectrum.getNativeID() +
                          "' is missing and default_arr_length is " + String(static_cast<unsigned long>(default_length)) +
                          ".");
      return;
    }
    const BinaryData& mz = data[mz_index];
    const BinaryData& intensity = data[int_index];
    if (!mz.ints_32.empty() || !mz.ints_64.empty())
      MzMLReading::failArrays("Encoding m/z array as integer is not allowed!");
    if (!intensity.ints_32.empty() || !intensity.ints_64.empty())
      MzMLReading::failArrays("Encoding intensity array as integer is not allowed!");

    const std::size_t n_mz = mz64 ? mz.floats_64.size() : mz.floats_32.size();
    const std::size_t n_int = int64 ? intensity.floats_64.size() : intensity.floats_32.size();
    // Peaks are pairs, so with unequal lengths it is unknown which values belong together. After
    // this point both lengths are the same.
    if (n_mz != n_int)
      MzMLReading::failArrays("The length of m/z and integer values of spectrum '" + spectrum.getNativeID() +
                              "' differ (mz-size: " + String(static_cast<unsigned long>(n_mz)) +
                              ", int-size: " + String(static_cast<unsigned long>(n_int)) + "! Not reading spectrum!");
    bool faulty = false;
    if (n_mz != default_length)
    {
      warning(LOAD, "The m/z array of spectrum '" + spectrum.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_mz)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
      faulty = true;
    }
    if (n_int != default_length)
    {
      warning(LOAD, "The intensity array of spectrum '" + spectrum.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_int)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
      faulty = true;
    }
    if (faulty)
    {
      // The decoded length wins over the announced one: with defaultArrayLength 100 and two arrays
      // of 98 values, 98 peaks are read. The loops below index both arrays up to this number, so
      // it must not exceed them.
      default_length = n_int;
      warning(LOAD, "Fixing faulty defaultArrayLength to " + String(static_cast<unsigned long>(n_int)) + ".");
    }

    const bool extra = data.size() > 2;
    prepareExtraArrays_(data, "m/z array", spectrum);
    spectrum.reserve(default_length); // equal to the decoded sizes by now

    using PeakT = typename SpectrumType::PeakType;
    const bool has_mz_range = options.hasMZRange(), has_int_range = options.hasIntensityRange();
    // The common layout, with 64-bit m/z and 32-bit intensity and nothing to filter or copy, gets
    // a loop without tests for each peak. Both loops give the same peaks for such input.
    if (mz64 && !int64 && !extra && !has_mz_range && !has_int_range)
    {
      for (std::size_t i = 0; i < default_length; ++i)
        spectrum.push_back(PeakT(mz.floats_64[i], intensity.floats_32[i]));
      return;
    }
    for (std::size_t i = 0; i < default_length; ++i)
    {
      const double position = mz64 ? mz.floats_64[i] : static_cast<double>(mz.floats_32[i]);
      const double height = int64 ? intensity.floats_64[i] : static_cast<double>(intensity.floats_32[i]);
      // A peak outside a range is left out before its extra values are copied, so the extra arrays
      // skip the same positions.
      if (has_mz_range && !rangeContains_(options.getMZRange(), position)) continue;
      if (has_int_range && !rangeContains_(options.getIntensityRange(), height)) continue;
      spectrum.push_back(PeakT(position, static_cast<float>(height)));
      if (extra) copyExtraArrayValues_(data, i, "m/z array", spectrum);
    }
  }

  // The counterpart of fillSpectrum_ for time and intensity, and more lenient: arrays of unequal
  // length or of integers are read too, and a wrong length only warns.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::fillChromatogram_(std::vector<BinaryData>& data, std::size_t& default_length,
                                                const PeakFileOptions& options, ChromatogramType& chromatogram) const
  {
    MzMLHandlerHelper::decodeBase64Arrays(data, options.getSkipXMLChecks());
    bool time64 = true, int64 = true;
    int time_index = -1, int_index = -1;
    MzMLHandlerHelper::computeDataProperties_(data, time64, time_index, "time array");
    MzMLHandlerHelper::computeDataProperties_(data, int64, int_index, "intensity array");
    if (time_index == -1 || int_index == -1)
    {
      if (default_length != 0)
        warning(LOAD, "The m/z or intensity array of chromatogram '" + chromatogram.getNativeID() +
                          "' is missing and default_arr_length is " + String(static_cast<unsigned long>(default_length)) +
                          ".");
      return;
    }
    const BinaryData& time = data[time_index];
    const BinaryData& intensity = data[int_index];
    // Integer-coded arrays are read as numbers too (chromatograms have no integer check).
    auto valueAt = [](const BinaryData& record, bool is64, std::size_t i) -> double {
      if (record.data_type == BinaryData::DT_INT)
        return is64 ? static_cast<double>(record.ints_64[i]) : static_cast<double>(record.ints_32[i]);
      return is64 ? record.floats_64[i] : static_cast<double>(record.floats_32[i]);
    };
    auto count = [](const BinaryData& record, bool is64) {
      if (record.data_type == BinaryData::DT_INT) return is64 ? record.ints_64.size() : record.ints_32.size();
      return is64 ? record.floats_64.size() : record.floats_32.size();
    };
    const std::size_t n_time = count(time, time64);
    const std::size_t n_int = count(intensity, int64);
    if (n_time != default_length)
      warning(LOAD, "The base64-decoded rt array of chromatogram '" + chromatogram.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_time)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
    if (n_int != default_length)
      warning(LOAD, "The base64-decoded intensity array of chromatogram '" + chromatogram.getNativeID() +
                        "' has the size " + String(static_cast<unsigned long>(n_int)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");

    const bool extra = data.size() > 2;
    prepareExtraArrays_(data, "time array", chromatogram);
    // The shortest of the three lengths limits the loop. With a default of 10, 12 times and 9
    // intensities, 9 peaks are read and the surplus times are ignored.
    const std::size_t n = std::min({default_length, n_time, n_int});
    chromatogram.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
      const double rt = valueAt(time, time64, i);
      const double height = valueAt(intensity, int64, i);
      // The RT range filters single points here, whereas for spectra it drops a whole spectrum.
      // The time is compared as stored in the array, without a unit conversion.
      if (options.hasRTRange() && !rangeContains_(options.getRTRange(), rt)) continue;
      if (options.hasIntensityRange() && !rangeContains_(options.getIntensityRange(), height)) continue;
      chromatogram.push_back(ChromatogramPeak(rt, height));
      if (extra) copyExtraArrayValues_(data, i, "time array", chromatogram);
    }
  }
}
