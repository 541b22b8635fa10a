/*
 * Locates data files and answers questions about paths. find tries a name below a list of
 * directories, and the other functions either query the file system or split the path text without
 * touching the disk. The queries report file system errors as false, while find throws when
 * nothing matches.
 */
#include <Tarvex/FORMAT/File.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace Tarvex
{
  namespace
  {
    bool isRegularFile(const String& path)
    {
      // The error_code overload makes a failed lookup return false where the other one would
      // throw.
      std::error_code error;
      return fs::is_regular_file(fs::path(path.c_str()), error);
    }

    size_t fileNameStart(const String& path)
    {
      size_t slash = path.rfind('/');
      return slash == String::npos ? 0 : slash + 1;
    }
  }

  StringList File::getDataDirectories()
  {
    StringList directories;
    if (const char* env = std::getenv("TARVEX_DATA_PATH"))
    {
      StringList pieces;
      String(env).split(':', pieces);
      for (const String& piece : pieces)
      {
        // Empty pieces, as from "a::b" or a trailing ':', would otherwise make find search from
        // the root.
        if (!piece.empty()) directories.push_back(piece);
      }
    }
    directories.emplace_back(TARVEX_BUILD_SHARE_DIR);
    directories.emplace_back(TARVEX_INSTALL_SHARE_DIR);
    return directories;
  }

  String File::find(const String& name, const StringList& directories)
  {
    String relative = name;
    while (relative.hasPrefix("/")) relative.erase(0, 1);

    // Order is priority: the caller's directories, then those of the environment, then the build
    // and install directories.
    StringList searched = directories;
    for (const String& directory : getDataDirectories()) searched.push_back(directory);
    if (!relative.empty())
    {
      for (const String& directory : searched)
      {
        String candidate = directory.hasSuffix("/") ? directory + relative : directory + "/" + relative;
        if (isRegularFile(candidate)) return candidate;
      }
    }
    // A leading slash is first ignored, so "/CV/x" is looked up as "CV/x" below each directory;
    // only then is it taken as an absolute path.
    if (name.hasPrefix("/") && isRegularFile(name)) return name;

    Exception::FileNotFound error(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, name);
    String places;
    for (const String& directory : searched) places += (places.empty() ? "" : ", ") + directory;
    error.setMessage("the data file '" + name + "' could not be found (searched: " + places +
                     "); put it below one of the directories listed in the environment setting "
                     "TARVEX_DATA_PATH (separated by ':')");
    throw error;
  }

  bool File::exists(const String& path)
  {
    std::error_code error;
    return !path.empty() && fs::exists(fs::path(path.c_str()), error);
  }

  bool File::isDirectory(const String& path)
  {
    std::error_code error;
    return !path.empty() && fs::is_directory(fs::path(path.c_str()), error);
  }

  bool File::readable(const String& path)
  {
    return isRegularFile(path) && ::access(path.c_str(), R_OK) == 0;
  }

  bool File::writable(const String& path)
  {
    if (path.empty() || isDirectory(path)) return false;
    if (exists(path)) return ::access(path.c_str(), W_OK) == 0;
    // A file that doesn't exist yet can be written if its directory allows new entries, which
    // takes both write and search permission. For "out.txt" the directory is ".".
    String directory = File::path(path);
    return isDirectory(directory) && ::access(directory.c_str(), W_OK | X_OK) == 0;
  }

  String File::basename(const String& path) { return path.substr(fileNameStart(path)); }

  String File::path(const String& path)
  {
    size_t slash = path.rfind('/');
    if (slash == String::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
  }

  String File::removeExtension(const String& path)
  {
    size_t dot = path.rfind('.');
    // A dot before the file name belongs to a directory: "/data.d/run" has no extension and is
    // returned unchanged.
    if (dot == String::npos || dot < fileNameStart(path)) return path;
    return path.substr(0, dot);
  }

  String File::getExtension(const String& path)
  {
    size_t dot = path.rfind('.');
    if (dot == String::npos || dot < fileNameStart(path)) return String();
    // Only the part after the last dot counts, so "a.tar.gz" gives "gz".
    return path.substr(dot + 1);
  }
}
