/*
 * Writes XML documents so that a failed save leaves an existing target file as it was. The
 * handler's output goes through a checksum buffer into a temporary file, which is renamed to the
 * target only after writing, flushing and closing have all succeeded. A custom number facet on the
 * stream gives floating-point values a text that does not depend on the global locale.
 */
#include <Tarvex/FORMAT/XMLFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <random>
#include <system_error>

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
          // NaN, INF and -INF are the spellings of XML Schema; to_chars would write "nan" and
          // "inf".
          end = std::strcpy(text, value < 0 ? "-INF" : "INF") + (value < 0 ? 4 : 3);
        }
        else
        {
          // The shortest form of a double takes at most 24 characters, as in
          // -1.7976931348623157e+308, so the buffer suffices. The stream's precision and format
          // flags have no influence.
          end = std::to_chars(text, text + sizeof(text), value).ptr;
        }
        std::streamsize length = end - text;
        // Padding goes in front whatever the stream's alignment: 0.5 at width 6 gets three fill
        // characters. The width is then reset, as standard inserters do, so it applies to one
        // value only.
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

    std::filesystem::path asPath(const String& name) { return std::filesystem::path(static_cast<const std::string&>(name)); }

    /// A name beside `target` that no other writer uses.
    std::filesystem::path temporaryBeside(const std::filesystem::path& target)
    {
      std::random_device device;
      std::filesystem::path temporary = target;
      // Appends to the file name itself, so the temporary file shares the target's directory and
      // the final rename stays within one file system.
      temporary += ".part-" + std::to_string(device()) + std::to_string(device());
      return temporary;
    }
  }

  void XMLFile::setNumberFormat(std::ostream& os)
  {
    // The locale takes ownership of the facet and deletes it with its last copy. The classic base
    // keeps integers free of digit grouping.
    os.imbue(std::locale(std::locale::classic(), new ShortestNumPut));
  }

  void XMLFile::save_(const String& filename, XMLHandler* handler) const
  {
    const std::filesystem::path target = asPath(filename);
    const std::filesystem::path temporary = temporaryBeside(target);

    std::filebuf file;
    if (file.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc) == nullptr)
    {
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                          std::strerror(errno));
    }
    // Closes before removing, since some platforms refuse to delete an open file. A removal error
    // is dropped so that the caller sees the original failure.
    auto discard = [&]() {
      file.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
    };

    try
    {
      ChecksumStreamBuf counting(&file);
      std::ostream os(&counting);
      // A failed write throws from inside writeDocument, instead of letting the handler produce
      // the rest of a lost document.
      os.exceptions(std::ios::badbit);
      setNumberFormat(os);
      handler->writeDocument(os);
      os.flush();
      if (counting.failed() || !os)
      {
        throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                     "writing the file failed (disk full?)");
      }
    }
    catch (const std::ios_base::failure&)
    {
      discard();
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                   "writing the file failed (disk full?)");
    }
    catch (...)
    {
      // Exceptions from the handler, and the IOException thrown above, pass on unchanged once the
      // temporary file is gone.
      discard();
      throw;
    }

    // Closing writes out what the file buffer still holds, so a full disk may show up only here.
    if (file.close() == nullptr)
    {
      discard();
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                   "closing the file failed (disk full?)");
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error)
    {
      discard();
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename, error.message());
    }
  }
}
