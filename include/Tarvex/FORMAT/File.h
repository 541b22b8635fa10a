#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/String.h>

#include <new>

namespace Tarvex
{
  /// File-system helpers and the lookup of the data files that the library ships.
  class File
  {
  public:
    /// The full path of the data file `name` ("/CV/psi-ms.obo" or "CV/psi-ms.obo"; a leading
    /// "/" is relative to the data directories too). Looks in `directories` first, then in the
    /// ":"-separated directories of the environment setting TARVEX_DATA_PATH, then in the build
    /// tree's share/Tarvex, then in the installation's share/Tarvex; an absolute path that exists
    /// as given is taken last. Throws Exception::FileNotFound naming the file, the places
    /// searched and TARVEX_DATA_PATH as the place to put it.
    static String find(const String& name, const StringList& directories = StringList());

    /// The data directories in search order (TARVEX_DATA_PATH entries, build, installation).
    static StringList getDataDirectories();

    static bool exists(const String& path);
    static bool isDirectory(const String& path);
    /// An existing regular file that this process may read.
    static bool readable(const String& path);
    /// An output path that can be written: a new name or an existing writable file in an
    /// existing writable directory (the directory of a symbolic link's target), or an existing
    /// writable device or FIFO. Nothing is created.
    static bool writable(const String& path) { return whyNotWritable(path).empty(); }
    /// Why `path` cannot be written, in words for a message ("it is a directory", "the directory
    /// 'd' does not exist", "file name too long", "too many levels of symbolic links",
    /// "permission denied", ...); empty when it can. Nothing is created.
    static String whyNotWritable(const String& path);
    /// The name that writing to `path` reaches: while `path` is a symbolic link, its target
    /// (a relative one taken from the link's directory). The last name may not exist. Throws
    /// Exception::UnableToCreateFile after 40 links (a loop).
    static String followSymlinks(const String& path);

    /// Throws Exception::FileNotFound, FileNotReadable (a directory, no read permission) or
    /// FileEmpty unless `path` is a readable regular file with content.
    static void checkReadableInput(const String& path);

    /// Runs `read`, which reads `filename`: memory running out on the way ends it with
    /// Exception::OutOfMemory naming the file, so that the message says which input was too big.
    template <typename Read>
    static decltype(auto) whileReading(const String& filename, Read&& read)
    {
      try
      {
        return read();
      }
      catch (const std::bad_alloc&)
      {
        throw Exception::OutOfMemory(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                     "memory ran out while reading the file '" + filename + "'");
      }
    }

    /// "dir/sub/name.mzML" -> "name.mzML".
    static String basename(const String& path);
    /// "dir/sub/name.mzML" -> "dir/sub"; "." for a bare name.
    static String path(const String& path);
    /// "dir/name.tar.gz" -> "dir/name.tar"; a dot in a directory name does not count.
    static String removeExtension(const String& path);
    /// "dir/name.mzML" -> "mzML"; empty when the file name has no dot.
    static String getExtension(const String& path);
  };
}
