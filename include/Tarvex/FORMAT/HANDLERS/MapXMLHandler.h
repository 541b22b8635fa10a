#pragma once

#include <Tarvex/CONCEPT/UniqueIdInterface.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/KERNEL/BaseFeature.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/DocumentIdentifier.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Tarvex::Internal
{
  /// What the featureXML and consensusXML handlers share (docs/formats.md): the elements of
  /// both formats, meta values, processing records, number and id texts, and the checks that
  /// turn any broken input into Exception::ParseError naming the file, the position, the
  /// element and the value.
  ///
  /// Writing goes through a text buffer that the derived handler fills per element and hands
  /// to the stream in large pieces. Numbers are written in the shortest text that reads back
  /// exactly ("inf", "-inf", "nan" included), unique ids as decimal 64-bit numbers.
  class MapXMLHandler : public SAXHandler
  {
  public:
    /// Format version written; documents of major version 1 are read.
    static constexpr const char* kVersion = "1.0";
    /// Deepest nesting of subordinate features read or written.
    static constexpr std::size_t kMaxSubordinateDepth = 64;

    /// `elements`: the table of the derived handler's format (featureXMLElements_ or
    /// consensusXMLElements_).
    MapXMLHandler(const String& filename, const XMLElementTable& elements);

    /// Parses `filename` with `handler` through the shared SAX2 reader set-up. A missing,
    /// unreadable or empty file throws FileNotFound, FileNotReadable or FileEmpty; anything
    /// wrong inside the file throws Exception::ParseError naming the file.
    static void parse(const String& filename, MapXMLHandler& handler, const String& what);

  protected:
    /// The elements of both formats: the codes of their tables.
    enum Element
    {
      META,
      ITEM,
      DATA_PROCESSING,
      SOFTWARE,
      FEATURE_MAP,
      FEATURE_LIST,
      FEATURE,
      HULL,
      SUBORDINATES,
      CONSENSUS_MAP,
      FILE_DESCRIPTION,
      CONSENSUS_FEATURE_LIST,
      CONSENSUS_FEATURE,
      HANDLE
    };

    static const XMLElementTable& featureXMLElements_();
    static const XMLElementTable& consensusXMLElements_();

    // ---- reading ----

    /// A whitespace-separated list of doubles.
    std::vector<double> attributeAsDoubles_(const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// The root element of either format: its version (of major number 1), the unique id and
    /// document id of the map, which receives the meta values that follow.
    template <typename Map>
    void startMap_(const xercesc::Attributes& attributes, Map& map)
    {
      startMap_(attributes, map, map, map);
    }
    /// The attributes that a feature and a consensus feature share.
    void readBaseFeature_(const xercesc::Attributes& attributes, BaseFeature& feature) const;

    /// Handles the elements both formats share (meta values, processing records); returns
    /// false for other elements. `processing` receives the processing records.
    bool startSharedElement_(int element, const xercesc::Attributes& attributes,
                             std::vector<DataProcessing>& processing);
    void endSharedElement_(int element);

    /// The objects that receive meta values, innermost last.
    std::vector<MetaInfoInterface*> meta_owners_;

    // ---- writing ----

    /// Writes `out_` to `os` once it holds enough text, or always with `force`.
    void flush_(std::ostream& os, bool force = false);

    void appendText_(const String& text);
    void appendDouble_(double value);
    void appendFloat_(float value);
    void appendUInt64_(std::uint64_t value);
    void appendInt_(long long value);
    /// ` name="text"`, escaped.
    void appendAttribute_(const char* name, const String& text);
    void appendDoubleAttribute_(const char* name, double value);
    void appendFloatAttribute_(const char* name, float value);
    void appendIdAttribute_(const char* name, std::uint64_t id);
    void appendIntAttribute_(const char* name, long long value);

    void writeMetaValues_(const MetaInfoInterface& meta, std::size_t depth);
    void writeDataProcessing_(const std::vector<DataProcessing>& records, std::size_t depth);
    void indent_(std::size_t depth) { out_.append(2 * depth, ' '); }

    std::string out_;

  private:
    void startMap_(const xercesc::Attributes& attributes, MetaInfoInterface& meta, UniqueIdInterface& ids,
                   DocumentIdentifier& document);
    /// The items of a list meta value and the end of its element.
    template <typename List, typename Append>
    void writeItems_(const List& items, std::size_t depth, Append&& append);

    void startMeta_(const xercesc::Attributes& attributes);
    void endMeta_();
    void startDataProcessing_(const xercesc::Attributes& attributes, std::vector<DataProcessing>& processing);

    // The meta value being read.
    String meta_key_;
    DataValue meta_value_;
    DataValue::DataType meta_type_ = DataValue::EMPTY_VALUE;
    String meta_unit_;
    StringList meta_strings_;
    IntList meta_ints_;
    DoubleList meta_doubles_;
    bool software_seen_ = false;
  };
}
