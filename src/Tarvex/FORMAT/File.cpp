/*
 * Helpers for paths and file checks, built on std::filesystem and POSIX calls. Data files are
 * looked up in the caller's directories, then in those of the environment, then in the two
 * built-in ones. The checks before reading throw a distinct exception for each cause, while the
 * check before writing returns its reason as text. The latter resolves symbolic links first and
 * tests the directory of the final target, because a regular file is replaced through a new file
 * there.
 */
#include <Tarvex/FORMAT/File.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Tarvex
{
  namespace
  {
    // The error_code overload makes a failed query count as false instead of throwing.
    bool isRegularFile(const String& path)
    {
      std::error_code error;
      return fs::is_regular_file(fs::path(path.c_str()), error);
    }

    /// The text of an errno value as part of a sentence ("permission denied").
    String systemReason(int error)
    {
      String text = std::strerror(error);
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }

    // Index just after the last slash, 0 without one: 2 for "a/b.txt". For a path that ends in a
    // slash it equals the length, so the name is empty.
    size_t fileNameStart(const String& path)
    {
      size_t slash = path.rfind('/');
      return slash == String::npos ? 0 : slash + 1;
    }
  }

  // The order is the search order: entries of the environment setting come before the built-in
  // directories and can override their files.
  StringList File::getDataDirectories()
  {
    StringList directories;
    if (const char* env = std::getenv("TARVEX_DATA_PATH"))
    {
      StringList pieces;
      String(env).split(':', pieces);
      for (const String& piece : pieces)
      {
        // An empty piece, as in "a::b", would otherwise make the search look below the root
        // directory.
        if (!piece.empty()) directories.push_back(piece);
      }
    }
    directories.emplace_back(TARVEX_BUILD_SHARE_DIR);
    directories.emplace_back(TARVEX_INSTALL_SHARE_DIR);
    return directories;
  }

  // Leading slashes are dropped for the search, so "/x/y" is first tried as "x/y" below each
  // directory and taken as an absolute path only if that finds nothing. The first regular file
  // wins; a directory of that name is passed over.
  String File::find(const String& name, const StringList& directories)
  {
    String relative = name;
    while (relative.hasPrefix("/")) relative.erase(0, 1);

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

  // The order decides which exception is thrown: missing, then unreadable, then empty. A path that
  // exists but is not a regular file counts as unreadable.
  void File::checkReadableInput(const String& path)
  {
    if (!exists(path)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, path);
    if (!readable(path)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, path);
    std::error_code error;
    if (fs::file_size(fs::path(path.c_str()), error) == 0 && !error)
      throw Exception::FileEmpty(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, path);
  }

  // An empty result means that no obstacle was found. It is a check in advance: the state may
  // change before the file is opened, so the opening must still handle errors.
  String File::whyNotWritable(const String& path)
  {
    if (path.empty()) return "no file name was given";
    String target;
    try
    {
      target = followSymlinks(path);
    }
    catch (const Exception::UnableToCreateFile&)
    {
      return "too many levels of symbolic links";
    }
    // Names the real target when a link was followed, since the message would otherwise speak of a
    // file the user did not give.
    const String via_link = target == path ? String() : "; '" + path + "' is a link to '" + target + "'";
    struct stat status{};
    if (::stat(target.c_str(), &status) == 0)
    {
      if (S_ISDIR(status.st_mode)) return "it is a directory" + via_link;
      // Replacing a file needs only rights on its directory, so a read-only target has to be
      // refused explicitly.
      if (::access(target.c_str(), W_OK) != 0) return systemReason(errno) + via_link;
      if (!S_ISREG(status.st_mode)) return String(); // a device or FIFO is written directly
    }
    else if (errno != ENOENT)
    {
      // ENOENT is no obstacle, as the file may be new; the directory is then what counts.
      return systemReason(errno) + via_link;
    }
    // A file is replaced through a new file in its directory.
    const String directory = File::path(target);
    if (::stat(directory.c_str(), &status) != 0)
    {
      return errno == ENOENT ? "the directory '" + directory + "' does not exist" + via_link
                             : "the directory '" + directory + "' cannot be used: " + systemReason(errno) + via_link;
    }
    if (!S_ISDIR(status.st_mode)) return "'" + directory + "' is not a directory" + via_link;
    // Creating and renaming entries in a directory takes both write and search permission.
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
      return "the directory '" + directory + "' cannot be written: " + systemReason(errno) + via_link;
    return String();
  }

  // Resolves links in the last component until it is no link; the result need not exist, so a
  // dangling link yields the path it points to. Up to 40 links are followed, which ends cycles: a
  // link found after that throws.
  String File::followSymlinks(const String& path)
  {
    constexpr int max_links = 40;
    fs::path current(path.c_str());
    for (int links = 0;; ++links)
    {
      std::error_code error;
      if (!fs::is_symlink(fs::symlink_status(current, error))) return String(current.string());
      if (links == max_links)
      {
        throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, path,
                                            "too many levels of symbolic links");
      }
      fs::path link = fs::read_symlink(current, error);
      if (error)
      {
        throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, path, error.message());
      }
      // A relative link counts from the directory of the link itself: "d/a" pointing to "b" gives
      // "d/b".
      current = link.is_absolute() ? link : current.parent_path() / link;
    }
  }

  String File::basename(const String& path) { return path.substr(fileNameStart(path)); }

  // "a/b" gives "a", "/b" gives "/" and "b" gives ".", so for these the result can be opened as a
  // directory.
  String File::path(const String& path)
  {
    size_t slash = path.rfind('/');
    if (slash == String::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
  }

  // Cuts at the last dot of the file name: "x.tar.gz" becomes "x.tar". A dot in a directory name
  // does not count, so "a.d/f" stays unchanged.
  String File::removeExtension(const String& path)
  {
    size_t dot = path.rfind('.');
    if (dot == String::npos || dot < fileNameStart(path)) return path;
    return path.substr(0, dot);
  }

  // Returns the text after the last dot, without the dot: "gz" for "x.tar.gz". It is empty for
  // "a.d/f" and for a name that ends in a dot.
  String File::getExtension(const String& path)
  {
    size_t dot = path.rfind('.');
    if (dot == String::npos || dot < fileNameStart(path)) return String();
    return path.substr(dot + 1);
  }
}
