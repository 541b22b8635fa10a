/*
 * Reads controlled vocabularies in OBO text form and answers queries on their terms by accession,
 * by name and along the is_a hierarchy. loadFromOBO gathers one stanza at a time into a CVTerm,
 * hands it to addTerm_, and lets linkChildren_ derive the child links once the whole input is
 * read. terms_ holds the terms by accession and names_to_ids_ leads from a name to accessions in
 * it, so the two have to change together. Several vocabularies can be loaded in turn and share
 * these containers.
 */
#include <Tarvex/FORMAT/ControlledVocabulary.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace Tarvex
{
  namespace
  {
    // Indexed by the XRefType value in getXRefTypeName, so the order has to match the enumeration,
    // with "none" at the position of NONE.
    const char* const xref_type_names[] = {
        "xsd:string",          "xsd:integer",            "xsd:decimal",
        "xsd:negativeInteger", "xsd:positiveInteger",    "xsd:nonNegativeInteger",
        "xsd:nonPositiveInteger", "xsd:boolean",         "xsd:date",
        "xsd:anyURI",          "none"};

    /// The value after "tag:" with OBO escapes ("\:") undone and a trailing "! comment" cut.
    String oboValue(const String& line, std::size_t colon)
    {
      String value = line.substr(colon + 1);
      std::size_t bang = value.find(" !");
      if (bang != String::npos) value = value.substr(0, bang);
      value.trim();
      return value;
    }

    String unescape(String text)
    {
      // The value-type branches need this before their lookup: "xsd\:double" matches the key
      // "xsd:double" only without the backslash.
      text.substitute("\\:", ":");
      return text;
    }

    /// First whitespace-separated word.
    String firstWord(const String& text)
    {
      std::size_t end = text.find_first_of(" \t");
      return end == String::npos ? text : String(text.substr(0, end));
    }

    /// The quoted text at the start of a def: or synonym: value.
    String quoted(const String& text)
    {
      // Text without a leading quote comes back unchanged. Otherwise reading stops at the first
      // unescaped quote, so scopes and references behind it are dropped, and a backslash makes the
      // next character literal: "a \"b\"" EXACT [] gives a "b".
      if (text.empty() || text[0] != '"') return text;
      String result;
      for (std::size_t i = 1; i < text.size(); ++i)
      {
        if (text[i] == '\\' && i + 1 < text.size())
        {
          result += text[++i];
          continue;
        }
        if (text[i] == '"') break;
        result += text[i];
      }
      return result;
    }
  }

  String ControlledVocabulary::CVTerm::getXRefTypeName(XRefType type)
  {
    if (type < XSD_STRING || type > NONE) return "unknown";
    return xref_type_names[type];
  }

  ControlledVocabulary::CVTerm::XRefType ControlledVocabulary::CVTerm::xrefTypeFromName(const String& name)
  {
    // Several names share one type, so a name need not survive the way back: "xsd:double" becomes
    // XSD_DECIMAL, which getXRefTypeName prints as "xsd:decimal". A name not listed here gives
    // NONE.
    static const std::map<String, XRefType> types = {
        {"xsd:string", XSD_STRING},
        {"xsd:integer", XSD_INTEGER},
        {"xsd:int", XSD_INTEGER},
        {"xsd:long", XSD_INTEGER},
        {"xsd:decimal", XSD_DECIMAL},
        {"xsd:float", XSD_DECIMAL},
        {"xsd:double", XSD_DECIMAL},
        {"xsd:negativeInteger", XSD_NEGATIVE_INTEGER},
        {"xsd:positiveInteger", XSD_POSITIVE_INTEGER},
        {"xsd:nonNegativeInteger", XSD_NON_NEGATIVE_INTEGER},
        {"xsd:nonPositiveInteger", XSD_NON_POSITIVE_INTEGER},
        {"xsd:boolean", XSD_BOOLEAN},
        {"xsd:date", XSD_DATE},
        {"xsd:dateTime", XSD_DATE},
        {"xsd:anyURI", XSD_ANYURI}};
    auto it = types.find(name);
    return it == types.end() ? NONE : it->second;
  }

  void ControlledVocabulary::loadFromOBO(const String& name, const String& filename)
  {
    // Checked apart from opening, so that a missing file and an unreadable one raise different
    // exceptions.
    if (!std::filesystem::exists(static_cast<const std::string&>(filename)))
    {
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    std::ifstream in(filename);
    if (!in)
    {
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    name_ = name;

    std::size_t terms_before = terms_.size();
    bool in_term = false;
    CVTerm term;
    auto finish = [&]() {
      // A stanza without an id is dropped, as there is no key to store it under. The reset below
      // keeps synonyms, parents and units from leaking into the next stanza.
      if (in_term && !term.id.empty()) addTerm_(std::move(term));
      term = CVTerm();
    };

    std::string raw;
    while (std::getline(in, raw))
    {
      String line(raw);
      line.trim();
      if (line.empty() || line[0] == '!') continue;
      if (line[0] == '[')
      {
        // Has to run before in_term changes, because finish reads it to decide whether the stanza
        // that just ended was a term.
        finish();
        // Other stanza kinds, such as [Typedef], switch in_term off, and their lines are skipped
        // like those of the file header.
        in_term = line == "[Term]";
        continue;
      }
      if (!in_term) continue;
      // Only the first colon separates tag and value, so "id: UO:0000010" keeps the colon inside
      // the accession.
      std::size_t colon = line.find(':');
      if (colon == String::npos) continue;
      String tag = line.substr(0, colon);
      if (tag == "id")
      {
        term.id = oboValue(line, colon);
      }
      else if (tag == "name")
      {
        // Taken without oboValue, so a " !" inside a name is kept.
        term.name = line.substr(colon + 1);
        term.name.trim();
      }
      else if (tag == "def")
      {
        String value = line.substr(colon + 1);
        term.description = quoted(value.trim());
      }
      else if (tag == "synonym")
      {
        String value = line.substr(colon + 1);
        term.synonyms.push_back(quoted(value.trim()));
      }
      else if (tag == "is_a")
      {
        // The parent may not be loaded yet; only its accession is noted here, and linkChildren_
        // resolves it later.
        term.parents.insert(firstWord(oboValue(line, colon)));
      }
      else if (tag == "is_obsolete")
      {
        term.obsolete = oboValue(line, colon) == "true";
      }
      else if (tag == "relationship")
      {
        // "has_units UO:0000010 ! second", "has_value_type xsd:double ! ..."
        StringList words;
        oboValue(line, colon).split(' ', words);
        if (words.size() >= 2 && words[0] == "has_units") term.units.insert(words[1]);
        if (words.size() >= 2 && words[0] == "has_value_type")
        {
          term.xref_type = CVTerm::xrefTypeFromName(unescape(words[1]));
        }
      }
      else if (tag == "xref")
      {
        // "xref: value-type:xsd\:double "The allowed value-type for this CV term.""
        String value = unescape(oboValue(line, colon));
        // The prefix is 11 characters long. From value-type:xsd:double "The allowed ..." the rest
        // starts at xsd:double, and firstWord drops the quoted remark. Other xrefs leave the type
        // as it is.
        if (value.hasPrefix("value-type:"))
        {
          term.xref_type = CVTerm::xrefTypeFromName(firstWord(value.substr(11)));
        }
      }
    }
    // The last stanza has no header after it that would trigger this call.
    finish();
    linkChildren_();

    if (terms_.size() == terms_before)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                  "the vocabulary file holds no [Term]");
    }
  }

  void ControlledVocabulary::addTerm_(CVTerm&& term)
  {
    // Copied because term is moved from below while the accession is still needed as key.
    String id = term.id;
    auto existing = terms_.find(id);
    if (existing != terms_.end())
    {
      // A second definition (several vocabularies) replaces the first.
      for (auto range = names_to_ids_.equal_range(existing->second.name); range.first != range.second;)
      {
        range.first = range.first->second == id ? names_to_ids_.erase(range.first) : std::next(range.first);
      }
    }
    names_to_ids_.emplace(term.name, id);
    terms_[id] = std::move(term);
  }

  void ControlledVocabulary::linkChildren_()
  {
    // Rebuilt from nothing after each load, since a parent can stand later in the file or come
    // from another vocabulary. Parents that are not loaded are passed over, so children holds only
    // accessions found in terms_.
    for (auto& entry : terms_) entry.second.children.clear();
    for (const auto& [id, term] : terms_)
    {
      for (const String& parent : term.parents)
      {
        auto it = terms_.find(parent);
        if (it != terms_.end()) it->second.children.insert(id);
      }
    }
  }

  const ControlledVocabulary::CVTerm& ControlledVocabulary::getTerm(const String& id) const
  {
    auto it = terms_.find(id);
    if (it == terms_.end())
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "Invalid CV identifier: '" + id + "'");
    }
    return it->second;
  }

  const ControlledVocabulary::CVTerm& ControlledVocabulary::getTermByName(const String& name,
                                                                           const String& description) const
  {
    // One name can belong to several accessions. A description that equals a term's own settles
    // the choice at once; one that matches none is no error and falls back to the ranking below.
    auto range = names_to_ids_.equal_range(name);
    if (range.first == range.second)
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "Invalid CV name: '" + name + "'");
    }
    // Among several terms of one name a current term wins over an obsolete one, then the
    // smallest accession, so that the choice does not depend on the loading order.
    const CVTerm* best = nullptr;
    for (auto it = range.first; it != range.second; ++it)
    {
      const CVTerm& term = terms_.at(it->second);
      if (!description.empty() && term.description == description) return term;
      // false sorts before true, so a current "X:2" beats an obsolete "X:1", while of two current
      // terms "X:1" wins.
      if (best == nullptr || std::pair(term.obsolete, term.id) < std::pair(best->obsolete, best->id)) best = &term;
    }
    return *best;
  }

  void ControlledVocabulary::getAllChildTerms(std::set<String>& terms, const String& parent) const
  {
    auto it = terms_.find(parent);
    if (it == terms_.end()) return;
    // Pointers into the children sets suffice, as this const method leaves those sets alone.
    std::vector<const String*> pending;
    for (const String& child : it->second.children) pending.push_back(&child);
    while (!pending.empty())
    {
      // Refers to the string in a children set, not to the vector slot, and so outlives the
      // pop_back.
      const String& id = *pending.back();
      pending.pop_back();
      // An accession already in the set is not expanded again. That ends the walk on cycles and
      // shared descendants, but also skips what lies below entries the caller put in beforehand.
      if (!terms.insert(id).second) continue;
      auto child = terms_.find(id);
      if (child == terms_.end()) continue;
      for (const String& grandchild : child->second.children) pending.push_back(&grandchild);
    }
  }

  bool ControlledVocabulary::isChildOf(const String& child, const String& parent) const
  {
    // Walks upwards through parents; seen keeps shared ancestors and cycles from being visited
    // twice. A term does not count as its own child unless a cycle leads back to it, and an
    // unknown child gives false.
    std::set<String> seen;
    std::vector<String> pending{child};
    while (!pending.empty())
    {
      String id = pending.back();
      pending.pop_back();
      auto it = terms_.find(id);
      if (it == terms_.end()) continue;
      for (const String& p : it->second.parents)
      {
        // Compared before any lookup, so the parent itself need not be loaded.
        if (p == parent) return true;
        if (seen.insert(p).second) pending.push_back(p);
      }
    }
    return false;
  }
}
