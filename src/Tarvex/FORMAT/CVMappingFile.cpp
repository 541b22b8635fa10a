/*
 * Reads an XML file of controlled vocabulary mapping rules into a CVMappings object. load() checks
 * that the file exists and runs a SAX parse with MappingHandler, which receives the elements in
 * document order. References go straight to the mappings, while a rule is built up in rule_ from
 * its start tag and the terms inside it and is handed over at its end tag. Parser errors become
 * ParseError exceptions carrying the file name and line.
 */
#include <Tarvex/FORMAT/CVMappingFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLString.hpp>

#include <filesystem>

namespace Tarvex
{
  namespace
  {
    String attribute(const xercesc::Attributes& attributes, const char* name)
    {
      // transcode() allocates the converted name, and the caller has to give it back with
      // release().
      XMLCh* xml_name = xercesc::XMLString::transcode(name);
      String value = Internal::StringManager::convert(attributes.getValue(xml_name));
      xercesc::XMLString::release(&xml_name);
      return value;
    }

    // Accepts the two spellings of true in XML Schema; other text counts as false.
    bool isTrue(const String& text) { return text == "true" || text == "1"; }

    // Works on each piece between slashes: "x:run" becomes "run", while a piece containing '@',
    // such as "@x:id", keeps its prefix.
    String stripNamespaces(const String& path)
    {
      StringList pieces;
      path.split('/', pieces);
      StringList stripped;
      for (String piece : pieces)
      {
        std::size_t colon = piece.find(':');
        if (colon != String::npos && piece.find('@') == String::npos) piece = piece.substr(colon + 1);
        stripped.push_back(piece);
      }
      String result;
      result.concatenate(stripped.begin(), stripped.end(), "/");
      return result;
    }

    class MappingHandler : public xercesc::DefaultHandler
    {
    public:
      MappingHandler(const String& filename, CVMappings& mappings, bool strip)
          : filename_(filename), mappings_(mappings), strip_(strip)
      {
      }

      void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xercesc::Attributes& attributes) override
      {
        String tag = Internal::StringManager::convert(qname);
        if (tag == "CvReference")
        {
          mappings_.addCVReference({attribute(attributes, "cvName"), attribute(attributes, "cvIdentifier")});
        }
        else if (tag == "CvMappingRule")
        {
          // Starts from a fresh rule, so that no terms or settings of the previous one carry over.
          rule_ = CVMappingRule();
          rule_.identifier = attribute(attributes, "id");
          rule_.element_path = attribute(attributes, "cvElementPath");
          // Only the element path is stripped; the scope path is stored as it is written.
          if (strip_) rule_.element_path = stripNamespaces(rule_.element_path);
          rule_.scope_path = attribute(attributes, "scopePath");
          String level = attribute(attributes, "requirementLevel");
          // A value other than MAY or SHOULD falls back to MUST, the strictest level.
          rule_.requirement_level = level == "MAY" ? CVMappingRule::MAY
                                    : level == "SHOULD" ? CVMappingRule::SHOULD
                                                        : CVMappingRule::MUST;
          String logic = attribute(attributes, "cvTermsCombinationLogic");
          // In the same way, a value other than AND or XOR means OR.
          rule_.combinations_logic = logic == "AND" ? CVMappingRule::AND
                                     : logic == "XOR" ? CVMappingRule::XOR
                                                      : CVMappingRule::OR;
        }
        else if (tag == "CvTerm")
        {
          CVMappingTerm term;
          term.accession = attribute(attributes, "termAccession");
          term.term_name = attribute(attributes, "termName");
          term.cv_identifier_ref = attribute(attributes, "cvIdentifierRef");
          term.use_term_name = isTrue(attribute(attributes, "useTermName"));
          term.use_term = isTrue(attribute(attributes, "useTerm"));
          term.is_repeatable = isTrue(attribute(attributes, "isRepeatable"));
          term.allow_children = isTrue(attribute(attributes, "allowChildren"));
          // The term joins the rule that is open, so this depends on CvTerm elements being nested
          // in their CvMappingRule.
          rule_.terms.push_back(term);
        }
      }

      void endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) override
      {
        // The rule is copied out only now, because its terms arrive after its start tag.
        if (Internal::StringManager::convert(qname) == "CvMappingRule") mappings_.addMappingRule(rule_);
      }

      void fatalError(const xercesc::SAXParseException& exception) override
      {
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                    "malformed CV mapping file (line " + String(static_cast<long long>(exception.getLineNumber())) +
                                        "): " + Internal::StringManager::convert(exception.getMessage()));
      }
      // Errors that the parser could recover from, such as validation errors, also end the load.
      void error(const xercesc::SAXParseException& exception) override { fatalError(exception); }

    private:
      String filename_;
      CVMappings& mappings_;
      bool strip_;
      CVMappingRule rule_;
    };
  }

  void CVMappingFile::load(const String& filename, CVMappings& mappings, bool strip_namespaces) const
  {
    // Checked first so that a missing file is reported as FileNotFound and not as a parse problem.
    if (!std::filesystem::exists(static_cast<const std::string&>(filename)))
    {
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    // The handler fills the caller's object during the parse, so rules completed before an error
    // remain in it.
    MappingHandler handler(filename, mappings, strip_namespaces);
    Internal::SAX2Reader(false).parseFile(filename, handler, "CV mapping file");
  }
}
