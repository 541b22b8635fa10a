#pragma once

#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>
#include <Tarvex/FORMAT/XMLWriter.h>
#include <Tarvex/KERNEL/BaseFeature.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <xercesc/sax/Locator.hpp>

#include <array>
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
  class MapXMLHandler : public XMLHandler
  {
  public:
    /// Format version written; documents of major version 1 are read.
    static constexpr const char* kVersion = "1.0";
    /// Deepest nesting of subordinate features read or written.
    static constexpr std::size_t kMaxSubordinateDepth = 64;

    explicit MapXMLHandler(const String& filename);

    /// Parses `filename` with `handler` through the shared SAX2 reader set-up. A missing,
    /// unreadable or empty file throws FileNotFound, FileNotReadable or FileEmpty; anything
    /// wrong inside the file throws Exception::ParseError naming the file.
    static void parse(const String& filename, MapXMLHandler& handler, const String& what);

    void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }
    using XMLHandler::error;
    /// Validity errors end the parse as well: a document of these formats has no use for them.
    void error(const xercesc::SAXParseException& exception) override;

  protected:
    enum Element
    {
      UNKNOWN_ELEMENT,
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

    static Element elementOf_(const XMLCh* qname);

    // ---- reading ----

    /// The element being opened, for messages.
    const XMLCh* element_name_ = nullptr;

    /// The attributes of one element, looked up once by the names it may have (at most kMax).
    struct AttributeValues
    {
      static constexpr std::size_t kMax = 8;
      std::array<std::u16string_view, kMax> names{};
      std::array<const XMLCh*, kMax> values{};
    };
    /// An attribute not in `names` is a fatal error naming it.
    AttributeValues attributes_(const xercesc::Attributes& attributes,
                                std::initializer_list<std::u16string_view> names) const;

    bool has_(const AttributeValues& a, std::size_t i) const { return a.values[i] != nullptr; }
    /// The value of a required attribute; a missing one is a fatal error naming it.
    const XMLCh* required_(const AttributeValues& a, std::size_t i) const;
    /// A fatal error naming the attribute, its element and its value, which is not `expected`.
    [[noreturn]] void badValue_(const AttributeValues& a, std::size_t i, const String& expected) const;

    // Required attributes as values.
    String text_(const AttributeValues& a, std::size_t i) const;
    double double_(const AttributeValues& a, std::size_t i) const;
    float float_(const AttributeValues& a, std::size_t i) const;
    int int_(const AttributeValues& a, std::size_t i) const;
    std::uint64_t uniqueId_(const AttributeValues& a, std::size_t i) const;
    /// A whitespace-separated list of doubles.
    std::vector<double> doubles_(const AttributeValues& a, std::size_t i) const;
    /// Fails unless the root element carries a version of major number 1.
    void checkVersion_(const AttributeValues& a, std::size_t i) const;

    [[noreturn]] void fail_(const String& message) const;
    /// Fails unless the innermost open element is one of `parents`.
    void expectParent_(std::initializer_list<Element> parents) const;

    /// Handles the elements both formats share (meta values, processing records); returns
    /// false for other elements. `processing` receives the processing records.
    bool startSharedElement_(Element element, const xercesc::Attributes& attributes,
                             std::vector<DataProcessing>& processing);
    void endSharedElement_(Element element);

    /// The open elements, outermost first.
    std::vector<Element> open_;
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
    template <typename T>
    T number_(const AttributeValues& a, std::size_t i, const char* expected) const;
    /// The items of a list meta value and the end of its element.
    template <typename List>
    void writeItems_(XMLWriter& xml, const List& items);

    void startMeta_(const xercesc::Attributes& attributes);
    void endMeta_();
    void startDataProcessing_(const xercesc::Attributes& attributes, std::vector<DataProcessing>& processing);

    const xercesc::Locator* locator_ = nullptr;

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
