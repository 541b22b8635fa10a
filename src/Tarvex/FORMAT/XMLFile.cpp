#include <Tarvex/FORMAT/XMLFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>

namespace Tarvex::Internal
{
  namespace
  {
    /// Floating-point output in the shortest text that reads back to the same double.
    class ShortestNumPut : public std::num_put<char>
    {
    protected:
      iter_type do_put(iter_type out, std::ios_base& str, char_type fill, double value) const override
      {
        char text[32];
        const char* end = text;
        if (std::isnan(value))
        {
          end = std::strcpy(text, "NaN") + 3;
        }
        else if (std::isinf(value))
        {
          end = std::strcpy(text, value < 0 ? "-INF" : "INF") + (value < 0 ? 4 : 3);
        }
        else
        {
          end = std::to_chars(text, text + sizeof(text), value).ptr;
        }
        std::streamsize length = end - text;
        for (std::streamsize pad = str.width() - length; pad > 0; --pad) *out++ = fill;
        str.width(0);
        for (const char* c = text; c != end; ++c) *out++ = *c;
        return out;
      }

      iter_type do_put(iter_type out, std::ios_base& str, char_type fill, long double value) const override
      {
        return do_put(out, str, fill, static_cast<double>(value));
      }
    };
  }

  void XMLFile::setNumberFormat(std::ostream& os)
  {
    os.imbue(std::locale(std::locale::classic(), new ShortestNumPut));
  }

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
    os.exceptions(std::ios::badbit);
    setNumberFormat(os);
    try
    {
      handler->writeDocument(os);
      os.flush();
    }
    catch (const std::ios_base::failure&)
    {
      // the failed write is reported by commit() with its cause
    }
    if (!os && !file.failed())
    {
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, file.getFilename(),
                                   "writing the file failed: the stream failed");
    }
    file.finish();
  }
}
