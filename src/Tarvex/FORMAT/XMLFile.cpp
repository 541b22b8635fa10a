/*
 * Has a handler write its XML document through a ChecksumStreamBuf into an output file, which is
 * committed only after the writing is finished.
 */
#include <Tarvex/FORMAT/XMLFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

namespace Tarvex::Internal
{
  void XMLFile::save_(const String& filename, XMLHandler* handler) const
  {
    AtomicOutputFile file(filename);
    write_(file, handler);
    file.commit();
  }

  void XMLFile::write_(AtomicOutputFile& file, XMLHandler* handler) const
  {
    ChecksumStreamBuf counting(&file.buffer());
    std::ostream os(&counting);
    // Lets a failed write throw, which ends writeDocument early instead of formatting the rest for
    // nothing.
    os.exceptions(std::ios::badbit);
    try
    {
      handler->writeDocument(os);
      os.flush();
    }
    catch (const std::ios_base::failure&)
    {
      // the failed write is reported by commit() with its cause
    }
    // Covers a stream that broke although the file itself has no failure on record.
    if (!os && !file.failed())
    {
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, file.getFilename(),
                                   "writing the file failed: the stream failed");
    }
    file.finish();
  }
}
