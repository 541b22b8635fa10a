#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <map>
#include <set>
#include <unordered_map>

namespace Tarvex
{
  /// Terms of one or more OBO vocabularies (PSI-MS, UO, PATO, BTO, GO), searchable by
  /// accession and by name, with their is_a parents and children.
  class ControlledVocabulary
  {
  public:
    struct CVTerm
    {
      /// Value types of terms (the "value-type" of the OBO file). Codes are fixed.
      enum XRefType
      {
        XSD_STRING = 0,
        XSD_INTEGER = 1,
        XSD_DECIMAL = 2,
        XSD_NEGATIVE_INTEGER = 3,
        XSD_POSITIVE_INTEGER = 4,
        XSD_NON_NEGATIVE_INTEGER = 5,
        XSD_NON_POSITIVE_INTEGER = 6,
        XSD_BOOLEAN = 7,
        XSD_DATE = 8,
        XSD_ANYURI = 9,
        NONE = 10
      };

      String name;
      String id;
      /// Accessions of the direct is_a parents and children.
      std::set<String> parents;
      std::set<String> children;
      bool obsolete = false;
      String description;
      StringList synonyms;
      XRefType xref_type = NONE;
      /// Accessions of the units the term may carry.
      std::set<String> units;

      static String getXRefTypeName(XRefType type);
      /// The value type named by an xsd text ("xsd:float" ...); NONE for an unknown text.
      static XRefType xrefTypeFromName(const String& name);
    };

    const String& name() const { return name_; }

    /// Adds every term of the OBO file to this vocabulary; `name` is the vocabulary's label.
    /// Throws Exception::FileNotFound / FileNotReadable naming the file, and
    /// Exception::ParseError when the file holds no term.
    void loadFromOBO(const String& name, const String& filename);

    bool exists(const String& id) const { return terms_.count(id) > 0; }
    bool hasTermWithName(const String& name) const { return names_to_ids_.count(name) > 0; }
    /// Throws Exception::InvalidValue for an unknown accession.
    const CVTerm& getTerm(const String& id) const;
    /// The term of that name; when several terms share it, the one whose description is
    /// `description`, else a current one before an obsolete one, then the smallest accession. Throws Exception::InvalidValue when none.
    const CVTerm& getTermByName(const String& name, const String& description = "") const;
    /// Adds the accessions of all descendants (transitively) of `parent` to `terms`.
    void getAllChildTerms(std::set<String>& terms, const String& parent) const;
    /// Whether `child` descends from `parent` by one or more is_a steps.
    bool isChildOf(const String& child, const String& parent) const;
    const std::unordered_map<String, CVTerm>& getTerms() const { return terms_; }

  private:
    void addTerm_(CVTerm&& term);
    /// Recomputes every term's children from the parents of all terms.
    void linkChildren_();

    String name_;
    std::unordered_map<String, CVTerm> terms_;
    std::unordered_multimap<String, String> names_to_ids_;
  };
}
