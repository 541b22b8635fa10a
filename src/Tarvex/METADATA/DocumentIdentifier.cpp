/*
 * Derives the file type from the last extension, in lower case: "/data/run.mzML" gives "mzml".
 */
#include <Tarvex/METADATA/DocumentIdentifier.h>

namespace Tarvex
{
  void DocumentIdentifier::setLoadedFileType(const String& filename)
  {
    String name = filename.suffix('/');
    size_t dot = name.rfind('.');
    loaded_file_type_ = dot == String::npos ? String() : String(name.substr(dot + 1)).toLower();
  }
}
