#pragma once

#include <Tarvex/CONCEPT/UniqueIdInterface.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/XMLWriter.h>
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
  /// Writing goes through the XMLWriter: numbers in the shortest text that reads back exactly
  /// ("INF", "-INF", "NaN" included; reading takes "inf", "-inf" and "nan" as well), unique ids
  /// as decimal 64-bit numbers.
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

    /// The declaration and the root's start tag: version, unique id, the optional document id.
    void writeMapStart_(XMLWriter& xml, const char* element, std::uint64_t unique_id, const String& document_id);
    /// The start tag of a feature or consensus feature: id, position, intensity, width,
    /// quality and charge.
    void writeFeatureStart_(XMLWriter& xml, const char* element, const BaseFeature& feature);
    void writeMetaValues_(XMLWriter& xml, const MetaInfoInterface& meta);
    void writeDataProcessing_(XMLWriter& xml, const std::vector<DataProcessing>& records);

  private:
    void startMap_(const xercesc::Attributes& attributes, MetaInfoInterface& meta, UniqueIdInterface& ids,
                   DocumentIdentifier& document);
    /// The items of a list meta value and the end of its element.
    template <typename List>
    void writeItems_(XMLWriter& xml, const List& items);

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
