/*
 * Stores a peak map as mzML and loads one back, building for each call an MzMLHandler that is
 * given the map, the file name and options_. One store overload hands its handler to save_ with a
 * file name, the other to write_ with the caller's output file. Loading goes through safeParse_,
 * which checks the file, parses it and treats the handler's early stop as success.
 */
#include <Tarvex/FORMAT/MzMLFile.h>

#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

namespace Tarvex
{
  void MzMLFile::store(const String& filename, const PeakMap& map) const
  {
    Internal::MzMLHandler<PeakMap> handler(map, filename, getVersion(), *this);
    handler.setOptions(options_);
    save_(filename, &handler);
  }

  void MzMLFile::store(AtomicOutputFile& file, const PeakMap& map) const
  {
    Internal::MzMLHandler<PeakMap> handler(map, file.getFilename(), getVersion(), *this);
    handler.setOptions(options_);
    write_(file, &handler);
  }

  void MzMLFile::load(const String& filename, PeakMap& map)
  {
    // Earlier contents are dropped before parsing because the handler fills this same map.
    map.clearSpectraAndSettings();
    map.setLoadedFileType(filename);
    map.setLoadedFilePath(filename);
    Internal::MzMLHandler<PeakMap> handler(map, filename, getVersion(), *this);
    handler.setOptions(options_);
    handler.reservePools(options_.getMaxDataPoolSize());
    safeParse_(filename, &handler);
  }

  void MzMLFile::safeParse_(const String& filename, Internal::SAXHandler* handler)
  {
    File::checkReadableInput(filename);
    try
    {
      // Any other root (an HTML page named .mzML) would load as an empty map.
      Internal::SAX2Reader(true).parseFile(filename, *handler, "mzML file", {"mzML", "indexedmzML"});
    }
    catch (const Internal::XMLHandler::EndParsingSoftly&)
    {
      // the handler has read all it wants; the map keeps it
    }
  }
}
