/*
 * Loads the PSI-MS and unit vocabularies, answers lookups on them, and holds the text conventions
 * for substitutions, parameter names and score directions. Both vocabularies sit in function-local
 * statics that are filled on first use and kept, so the files are parsed once. An unknown name or
 * accession gives an empty string rather than an exception.
 */
#include "MzIdentMLSupport.h"

#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>

#include <algorithm>
#include <cctype>

namespace Tarvex::Internal::MzIdentML
{
  const ControlledVocabulary& psiMS()
  {
    static const ControlledVocabulary vocabulary = [] {
      ControlledVocabulary cv;
      cv.loadFromOBO("PSI-MS", File::find("/CV/psi-ms.obo"));
      return cv;
    }();
    return vocabulary;
  }

  String termAccession(const String& name)
  {
    const ControlledVocabulary& cv = psiMS();
    if (name.empty() || !cv.hasTermWithName(name)) return String();
    const auto& term = cv.getTermByName(name);
    // An obsolete term counts as absent, so a caller such as namedParam_ falls back to a
    // userParam.
    return term.obsolete ? String() : term.id;
  }

  String unitName(const String& accession)
  {
    static const ControlledVocabulary units = [] {
      ControlledVocabulary cv;
      cv.loadFromOBO("UO", File::find("/CV/unit.obo"));
      return cv;
    }();
    if (units.exists(accession)) return units.getTerm(accession).name;
    return psiMS().exists(accession) ? psiMS().getTerm(accession).name : String();
  }

  String substitutionText(const Substitution& substitution)
  {
    return String(substitution.original) + String(substitution.location) + String(substitution.replacement);
  }

  // "D5N" splits into 'D', the digits "5" and 'N'. "DN", "d5N" and "D0N" are refused, the last
  // because locations count from 1. The two letters are stored only after the checks have passed.
  bool readSubstitution(const String& text, Substitution& substitution)
  {
    if (text.size() < 3 || !std::isupper(static_cast<unsigned char>(text.front())) ||
        !std::isupper(static_cast<unsigned char>(text.back())))
      return false;
    const String digits = text.substr(1, text.size() - 2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        !SAXHandler::readNumber(std::string_view(digits), substitution.location) || substitution.location < 1)
      return false;
    substitution.original = text.front();
    substitution.replacement = text.back();
    return true;
  }

  bool isOwnParam(bool is_cv, const String& param_name, const char* name)
  {
    if (is_cv) return false;
    if (param_name == name) return true;
    // The second spelling is derived, not listed: "score_type" also matches "score type".
    String earlier = name;
    return param_name == earlier.substitute("_", " ");
  }

  bool lowerIsBetter(const String& name)
  {
    String lower = name;
    lower.toLower();
    for (const char* marker : {"evalue", "e-value", "expect", "pvalue", "p-value", "qvalue", "q-value", "pep", "fdr",
                               "error probability", "expectation"})
      if (lower.hasSubstring(marker)) return true;
    return false;
  }
}
