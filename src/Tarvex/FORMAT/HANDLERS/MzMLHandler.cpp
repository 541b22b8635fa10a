// The one instantiation of MzMLHandler: construction here, reading and writing in the parts
// included below (src/Tarvex/FORMAT/HANDLERS/MzMLHandler{Reading,Writing}*.h).
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>

#include "MzMLHandlerReadingArrays.h"
#include "MzMLHandlerReadingElements.h"
#include "MzMLHandlerReadingRunTerms.h"
#include "MzMLHandlerReadingTerms.h"
#include "MzMLHandlerWritingArrays.h"
#include "MzMLHandlerWritingDocument.h"
#include "MzMLHandlerWritingHead.h"
#include "MzMLHandlerWritingParams.h"
#include "MzMLHandlerWritingSpectra.h"

namespace Tarvex::Internal
{
  // For reading: target_map_ is the map to fill. It is held by address and must outlive the
  // handler, as must the logger if it is kept by reference.
  template <typename PeakMapT>
  MzMLHandler<PeakMapT>::MzMLHandler(PeakMapT& map, const String& filename, const String& version,
                                     ProgressLogger& logger)
      : SAXHandler(filename, version), target_map_(&map), progress_logger_(logger)
  {
    initialize_();
  }

  // For writing: takes the map as const and sets written_map_ in place of target_map_.
  template <typename PeakMapT>
  MzMLHandler<PeakMapT>::MzMLHandler(const PeakMapT& map, const String& filename, const String& version,
                                     const ProgressLogger& logger)
      : SAXHandler(filename, version), written_map_(&map), progress_logger_(logger)
  {
    initialize_();
  }

  // Shared by both constructors, so reading and writing alike need the vocabulary and mapping
  // files. If one cannot be loaded, the exception leaves the constructor and no handler exists.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::initialize_()
  {
    static const std::pair<const char*, const char*> vocabularies[] = {{"/CV/psi-ms.obo", "MS"},
                                                                       {"/CV/quality.obo", "PATO"},
                                                                       {"/CV/unit.obo", "UO"},
                                                                       {"/CV/brenda.obo", "BTO"},
                                                                       {"/CV/goslim_goa.obo", "GO"}};
    try
    {
      // All five files are loaded into the one vocabulary_, each under its own name.
      for (const auto& [relative_name, cv_name] : vocabularies)
      {
        vocabulary_.loadFromOBO(cv_name, File::find(relative_name, StringList()));
      }
      CVMappingFile().load(File::find("/MAPPING/ms-mapping.xml", StringList()), cv_mapping_rules_, false);
    }
    catch (Exception::BaseException& e)
    {
      String message = e.what();
      // The hint is added only if the message does not already name the variable, which avoids
      // saying it twice.
      if (!message.hasSubstring("TARVEX_DATA_PATH"))
      {
        e.setMessage(message + " (the vocabularies and mapping rules are looked up in the folders of "
                               "TARVEX_DATA_PATH, then in share/Tarvex)");
      }
      // A bare throw passes on the same exception object, with its original type and the message
      // changed above.
      throw;
    }

    // An unparsable version is only logged; construction still succeeds.
    if (VersionInfo::VersionDetails::create(version_) == VersionInfo::VersionDetails::EMPTY)
    {
      Log_error << "MzMLHandler was initialized with an invalid version number: " << version_ << '\n';
    }
  }

  // Generates the members for this map type here, where their definitions are visible. Another map
  // type would need its own line.
  template class MzMLHandler<MSExperiment<Peak1D, ChromatogramPeak>>;
}
