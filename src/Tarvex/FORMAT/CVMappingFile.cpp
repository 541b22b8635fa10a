/*
 * Reads a CV mapping XML file and fills a CVMappings object with its references and rules. The SAX
 * handler turns each element into an id through a fixed table and reacts to its start and end tags
 * in document order. A rule is put together in one member: its start tag resets it, the term tags
 * inside it append to it, and its end tag hands it to the mappings. That member is the state the
 * callbacks share.
 */
#include <Tarvex/FORMAT/CVMappingFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <filesystem>

namespace Tarvex
{
  namespace
  {
    enum Element
    {
      CV_MAPPING,
      CV_REFERENCE_LIST,
      CV_REFERENCE,
      CV_MAPPING_RULE_LIST,
      CV_MAPPING_RULE,
      CV_TERM
    };

    /// Elements of other versions of the rules format are passed over.
    const Internal::XMLElementTable& mappingElements()
    {
      // Each row pairs an id with its element name and the name of the enclosing element, empty
      // for the root. The handler compares these ids, so a new element needs an enum value, a row
      // here and a branch in the callbacks.
      static const Internal::XMLElementTable table("a CV mapping file",
                                                   {{CV_MAPPING, u"CvMapping", u""},
                                                    {CV_REFERENCE_LIST, u"CvReferenceList", u"CvMapping"},
                                                    {CV_REFERENCE, u"CvReference", u"CvReferenceList"},
                                                    {CV_MAPPING_RULE_LIST, u"CvMappingRuleList", u"CvMapping"},
                                                    {CV_MAPPING_RULE, u"CvMappingRule", u"CvMappingRuleList"},
                                                    {CV_TERM, u"CvTerm", u"CvMappingRule"}},
                                                   Internal::XMLElementTable::Unknown::SKIP);
      return table;
    }

    // Cuts each path step up to its first colon: "a:b/c:d/@e:f" becomes "b/d/@e:f".
    String stripNamespaces(const String& path)
    {
      StringList pieces;
      path.split('/', pieces);
      StringList stripped;
      for (String piece : pieces)
      {
        std::size_t colon = piece.find(':');
        // A step with '@' keeps its prefix. Without a colon the step is copied as it is, and of
        // "a:b:c" the part "b:c" stays.
        if (colon != String::npos && piece.find('@') == String::npos) piece = piece.substr(colon + 1);
        stripped.push_back(piece);
      }
      String result;
      result.concatenate(stripped.begin(), stripped.end(), "/");
      return result;
    }

    class MappingHandler : public Internal::SAXHandler
    {
    public:
      MappingHandler(const String& filename, CVMappings& mappings, bool strip)
          : Internal::SAXHandler(filename, "1.0", &mappingElements()), mappings_(mappings), strip_(strip)
      {
      }

    private:
      using Attributes = xercesc::Attributes;

      /// The rules file leaves out what it does not need; an absent attribute reads as empty.
      String text_(const Attributes& attributes, const XMLCh* name) const
      {
        return attributeOr_(attributes, name, String());
      }

      // The root and the two list elements have ids but need no action, since they carry nothing
      // that is stored.
      void startElement_(int element, const XMLCh*, const Attributes& attributes) override
      {
        if (element == CV_REFERENCE)
          mappings_.addCVReference({text_(attributes, u"cvName"), text_(attributes, u"cvIdentifier")});
        else if (element == CV_MAPPING_RULE)
          startRule_(attributes);
        else if (element == CV_TERM)
          startTerm_(attributes);
      }

      void startRule_(const Attributes& attributes)
      {
        // Starts from a fresh rule, since the member still holds the terms of the rule before.
        rule_ = CVMappingRule();
        rule_.identifier = text_(attributes, u"id");
        rule_.element_path = text_(attributes, u"cvElementPath");
        if (strip_) rule_.element_path = stripNamespaces(rule_.element_path);
        rule_.scope_path = text_(attributes, u"scopePath");
        const String level = text_(attributes, u"requirementLevel");
        // The comparison is exact, so an absent level, or one such as "may" in lower case, ends up
        // as MUST.
        rule_.requirement_level = level == "MAY"      ? CVMappingRule::MAY
                                  : level == "SHOULD" ? CVMappingRule::SHOULD
                                                      : CVMappingRule::MUST;
        const String logic = text_(attributes, u"cvTermsCombinationLogic");
        // An absent or unknown logic falls back to OR in the same way.
        rule_.combinations_logic = logic == "AND" ? CVMappingRule::AND
                                   : logic == "XOR" ? CVMappingRule::XOR
                                                    : CVMappingRule::OR;
      }

      // Appends to the rule that is currently open; a flag whose attribute is absent is false.
      void startTerm_(const Attributes& attributes)
      {
        CVMappingTerm term;
        term.accession = text_(attributes, u"termAccession");
        term.term_name = text_(attributes, u"termName");
        term.cv_identifier_ref = text_(attributes, u"cvIdentifierRef");
        term.use_term_name = attributeOr_(attributes, u"useTermName", false);
        term.use_term = attributeOr_(attributes, u"useTerm", false);
        term.is_repeatable = attributeOr_(attributes, u"isRepeatable", false);
        term.allow_children = attributeOr_(attributes, u"allowChildren", false);
        rule_.terms.push_back(term);
      }

      // The rule is handed over at its end tag because its terms arrive after its start tag.
      void endElement_(int element, const XMLCh*) override
      {
        if (element == CV_MAPPING_RULE) mappings_.addMappingRule(rule_);
      }

      CVMappings& mappings_;
      bool strip_;
      CVMappingRule rule_;
    };
  }

  // Does not clear the mappings first. Rules are handed over one by one during the parse, so those
  // read before a parse error have already been added.
  void CVMappingFile::load(const String& filename, CVMappings& mappings, bool strip_namespaces) const
  {
    if (!std::filesystem::exists(static_cast<const std::string&>(filename)))
    {
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    MappingHandler handler(filename, mappings, strip_namespaces);
    Internal::SAX2Reader(false).parseFile(filename, handler, "CV mapping file");
  }
}
