#include "MzIdentMLSupport.h"

#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>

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
    return term.obsolete ? String() : term.id;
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
