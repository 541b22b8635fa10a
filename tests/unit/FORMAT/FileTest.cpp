/*
 * Checks how files are located, judged writable, named, opened and typed, and how text files are
 * split into lines and written back. The tests work on real files in temporary directories. The
 * lookup tests also depend on an environment variable and on the build tree's share directory,
 * both shared beyond a single test, so two scope objects change them and undo the change on
 * leaving the scope. Most of the other checks are tables of input and expected result, run through
 * one loop.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/FileHandler.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>
#include <Tarvex/FORMAT/TextFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  /// Sets TARVEX_DATA_PATH for one scope and restores the previous value.
  class DataPathSetting
  {
  public:
    explicit DataPathSetting(const std::optional<std::string>& value)
    {
      // The value is copied into a string because the pointer from getenv may become invalid once
      // setenv or unsetenv runs.
      if (const char* old = std::getenv("TARVEX_DATA_PATH")) old_ = old;
      if (value)
        ::setenv("TARVEX_DATA_PATH", value->c_str(), 1);
      else
        ::unsetenv("TARVEX_DATA_PATH");
    }
    // An unset variable is unset again rather than set to an empty string, so code that tells the
    // two apart sees the earlier state.
    ~DataPathSetting()
    {
      if (old_)
        ::setenv("TARVEX_DATA_PATH", old_->c_str(), 1);
      else
        ::unsetenv("TARVEX_DATA_PATH");
    }

  private:
    // Empty when the variable was not set before.
    std::optional<std::string> old_;
  };

  /// A file below the build tree's share directory, removed again at the end of the scope.
  class BuildShareFile
  {
  public:
    explicit BuildShareFile(const std::string& relative) : path_(std::string(TARVEX_BUILD_SHARE_DIR) + "/" + relative)
    {
      std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
      std::ofstream(path_) << "build";
    }
    // Removes the directory that holds the file, with everything in it, so `relative` must name a
    // directory used by nothing else. The error code overload keeps a failed removal from throwing
    // out of the destructor.
    ~BuildShareFile()
    {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(path_).parent_path(), ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
  };
}

TEST(File, FindSearchesListThenDataPathThenBuildTree)
{
  TempDirectory first;
  TempDirectory second;
  TempDirectory listed;
  // The same relative name exists in the build tree, both data directories and the listed
  // directory, so the path returned shows which place was searched first.
  BuildShareFile in_build("file-find-probe/CV/probe.obo");
  std::string in_first = first.write("file-find-probe/CV/probe.obo", "first");
  std::string in_second = second.write("file-find-probe/CV/probe.obo", "second");
  std::string only_second = second.write("file-find-probe/CV/only.obo", "second");
  std::string in_listed = listed.write("file-find-probe/CV/probe.obo", "listed");

  {
    // The double colon leaves an empty entry between the two directories. It has to be dropped:
    // the build tree's directory is expected at index 2, right after the two real entries.
    DataPathSetting env(first.path() + "::" + second.path());
    EXPECT_EQ(File::find("/file-find-probe/CV/probe.obo"), in_first);
    EXPECT_EQ(File::find("file-find-probe/CV/probe.obo"), in_first);
    // The first directory lacks this file, so the search has to go on to the second one.
    EXPECT_EQ(File::find("/file-find-probe/CV/only.obo"), only_second);
    // A directory passed by the caller comes before the environment variable's directories.
    EXPECT_EQ(File::find("/file-find-probe/CV/probe.obo", {listed.path()}), in_listed);
    StringList directories = File::getDataDirectories();
    ASSERT_EQ(directories.size(), 4u);
    EXPECT_EQ(directories[2], TARVEX_BUILD_SHARE_DIR);
  }
  {
    DataPathSetting env(std::nullopt);
    // With the variable unset, the copy in the build tree is the one that is found.
    EXPECT_EQ(File::find("/file-find-probe/CV/probe.obo"), in_build.path());
    EXPECT_EQ(File::find(in_second), in_second);  // an existing absolute path, taken last
  }
}

TEST(File, FindNamesTheMissingFileAndWhereToPutIt)
{
  DataPathSetting env(std::string("/nonexistent-dir"));
  try
  {
    File::find("/CV/no-such-vocabulary.obo");
    FAIL() << "expected FileNotFound";
  }
  catch (const Exception::FileNotFound& e)
  {
    String message = e.what();
    EXPECT_TRUE(message.hasSubstring("'/CV/no-such-vocabulary.obo'")) << message;
    EXPECT_TRUE(message.hasSubstring("/nonexistent-dir")) << message;
    // The message names the variable too, so a user learns where a search directory can be added.
    EXPECT_TRUE(message.hasSubstring("TARVEX_DATA_PATH")) << message;
    EXPECT_STREQ(e.getFile(), "src/Tarvex/FORMAT/File.cpp") << "relative to the source root";
  }
  // An empty name joined to a data directory would give the directory itself; it has to count as
  // not found.
  EXPECT_THROW(File::find(""), Exception::FileNotFound);
}

TEST(File, NameHelpers)
{
  struct Case
  {
    const char* path;
    const char* basename;
    const char* directory;
    const char* without_extension;
    const char* extension;
  };
  // Only the last dot of the last path component starts the extension: name.tar.gz gives "gz" and
  // leaves "name.tar", while the dot in /abs.d/file belongs to a directory and gives none. A
  // leading dot counts as well, so .hidden has the extension "hidden" and nothing before it. A
  // path without a slash lies in ".".
  const Case cases[] = {
      {"dir/sub/name.mzML", "name.mzML", "dir/sub", "dir/sub/name", "mzML"},
      {"name.tar.gz", "name.tar.gz", ".", "name.tar", "gz"},
      {"/abs.d/file", "file", "/abs.d", "/abs.d/file", ""},
      {"/top.csv", "top.csv", "/", "/top", "csv"},
      {"dir/", "", "dir", "dir/", ""},
      {".hidden", ".hidden", ".", "", "hidden"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(File::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(File::path(c.path), c.directory) << c.path;
    EXPECT_EQ(File::removeExtension(c.path), c.without_extension) << c.path;
    EXPECT_EQ(File::getExtension(c.path), c.extension) << c.path;
  }
}

TEST(File, ExistsReadableWritable)
{
  TempDirectory dir;
  std::string file = dir.write("a.txt", "x");
  EXPECT_TRUE(File::exists(file));
  EXPECT_TRUE(File::readable(file));
  EXPECT_FALSE(File::readable(dir.path()));  // a directory is no readable file
  EXPECT_FALSE(File::exists(dir.file("b.txt")));
  EXPECT_TRUE(File::writable(file));
  // A file that does not exist yet is writable when its directory allows creating it.
  EXPECT_TRUE(File::writable(dir.file("b.txt")));
  EXPECT_FALSE(File::exists(dir.file("b.txt")));  // checking creates nothing
  EXPECT_FALSE(File::writable(dir.file("missing/b.txt")));
  EXPECT_FALSE(File::writable(dir.path()));
  EXPECT_FALSE(File::writable(""));

  // a link is judged by its target's directory, where the replacement is written
  std::filesystem::create_symlink("missing/c.txt", dir.file("into_missing.txt"));
  std::filesystem::create_symlink("a.txt", dir.file("to_a.txt"));
  std::filesystem::create_symlink("loop.txt", dir.file("loop.txt"));
  // The link itself lies in a writable directory, but the file it points to would need a directory
  // that does not exist.
  EXPECT_FALSE(File::writable(dir.file("into_missing.txt")));
  EXPECT_TRUE(File::writable(dir.file("to_a.txt")));
  EXPECT_FALSE(File::writable(dir.file("loop.txt")));
  EXPECT_TRUE(File::writable("/dev/null"));
}

// The reason names what is in the way, as the system reports it; a link is judged by its target.
TEST(File, WhyNotWritableGivesTheRealReason)
{
  TempDirectory dir;
  const std::string file = dir.write("a.txt", "x");
  std::filesystem::create_directories(dir.file("folder"));
  std::filesystem::create_symlink("loop.txt", dir.file("loop.txt"));
  std::filesystem::create_symlink("missing/c.txt", dir.file("into_missing.txt"));
  // The pair of 255 and 256 characters marks the limit for one path component, and the
  // 256-character directory shows that it holds for the components before the last one too. For a
  // link the reason names both the link and where it leads. An empty reason means that the path is
  // writable.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {file, ""},
      {dir.file(std::string(255, 'n')), ""},
      {dir.file(std::string(256, 'n')), "file name too long"},
      {dir.file(std::string(256, 'd') + "/out.txt"), "file name too long"},
      {dir.file("loop.txt"), "too many levels of symbolic links"},
      {dir.file("into_missing.txt"), "the directory '" + dir.file("missing") + "' does not exist; '" +
                                         dir.file("into_missing.txt") + "' is a link to '" + dir.file("missing/c.txt") + "'"},
      {dir.file("missing/b.txt"), "the directory '" + dir.file("missing") + "' does not exist"},
      {dir.file("a.txt/b.txt"), "not a directory"},
      {dir.file("folder"), "it is a directory"},
      {"", "no file name was given"},
  };
  for (const auto& [path, reason] : cases)
  {
    EXPECT_EQ(File::whyNotWritable(path), reason) << path;
    // Both functions must agree: a path is writable exactly when no reason against it is given.
    EXPECT_EQ(File::writable(path), reason.empty()) << path;
  }
}

// A name holding a byte that is not UTF-8 ("r\xfcn", Latin-1) names the file the user gave,
// for every reader as for every writer.
TEST(File, FilesAreOpenedByTheBytesOfTheirNames)
{
  TempDirectory dir;
  // The escape ends at "n", which is no hexadecimal digit, so the name holds the single byte 0xfc.
  // Alone it is not valid UTF-8, so a conversion of the path on the way to the system could fail
  // or name another file.
  const std::string stem = dir.file("r\xfcn");
  PeakMap peaks;
  peaks.addSpectrum(MSSpectrum());
  peaks[0].setNativeID("scan=1");
  peaks[0].push_back(Peak1D(1.0, 2.0f));
  MzMLFile mzml;
  mzml.setLogType(ProgressLogger::NONE);
  // Storing and loading use the same bytes, and the existence check at the end confirms that the
  // file lies under that very name.
  mzml.store(stem + ".mzML", peaks);
  PeakMap loaded;
  mzml.load(stem + ".mzML", loaded);
  EXPECT_EQ(loaded.size(), 1u);

  FeatureMap features;
  features.emplace_back().setRT(5.0);
  FeatureXMLFile().store(stem + ".featureXML", features);
  FeatureMap features_back;
  FeatureXMLFile().load(stem + ".featureXML", features_back);
  EXPECT_EQ(features_back.size(), 1u);

  Param param;
  param.setValue("x", 1);
  ParamXMLFile().store(stem + ".ini", param);
  Param param_back;
  ParamXMLFile().load(stem + ".ini", param_back);
  EXPECT_EQ(param_back, param);

  TextFile text;
  text.appendLine("line");
  text.store(stem + ".txt");
  EXPECT_EQ(TextFile(stem + ".txt").lines(), StringList{"line"});

  EXPECT_TRUE(File::exists(stem + ".mzML"));
  EXPECT_TRUE(File::writable(stem + ".mzML"));
}

TEST(TextFile, LineEndsTrimmingSkippingAndLimits)
{
  TempDirectory dir;
  // Mixes the three kinds of line end. "\r\n" is one end, but "\n\r" is two: after "  second " the
  // second "\n" closes one empty line and the "\r" another, which gives six lines in total.
  std::string file = dir.write("lines.txt", "first\r\n  second \n\n\rthird\rlast");
  struct Case
  {
    bool trim;
    // -1 reads all lines and 0 reads none. With skip_empty the limit counts the lines kept, not
    // those read: a limit of 3 passes over the two empty lines and still takes "third".
    int first_n;
    bool skip_empty;
    StringList expected;
  };
  const Case cases[] = {
      {false, -1, false, {"first", "  second ", "", "", "third", "last"}},
      {true, -1, false, {"first", "second", "", "", "third", "last"}},
      {true, -1, true, {"first", "second", "third", "last"}},
      {false, 2, false, {"first", "  second "}},
      {false, 3, true, {"first", "  second ", "third"}},
      {false, 0, false, {}},
  };
  for (const Case& c : cases)
  {
    TextFile text(file, c.trim, c.first_n, c.skip_empty);
    EXPECT_EQ(text.lines(), c.expected) << c.trim << " " << c.first_n << " " << c.skip_empty;
  }
  EXPECT_TRUE(TextFile(dir.write("empty.txt", "")).empty());
  // A line feed at the end closes the last line and does not start another, empty one.
  EXPECT_EQ(TextFile(dir.write("one.txt", "only\n")).lines(), StringList{"only"});
  EXPECT_THROW(TextFile(dir.file("absent.txt")), Exception::FileNotFound);
  // A directory exists but cannot be read as text, so it gets a different exception from a missing
  // file.
  EXPECT_THROW(TextFile(dir.path()), Exception::FileNotReadable);
}

TEST(TextFile, StoreWritesAppendedLines)
{
  TempDirectory dir;
  TextFile text;
  text.appendLine("a\tb");
  text.appendLine("");
  text.appendLine("last");
  text.store(dir.file("out.txt"));
  // Each line, the last included, is closed by a line feed, and an appended empty string is kept
  // as an empty line.
  EXPECT_EQ(Tarvex::Test::readFile(dir.file("out.txt")), "a\tb\n\nlast\n");
  EXPECT_EQ(TextFile(dir.file("out.txt")).lines(), text.lines());
  EXPECT_THROW(text.store(dir.file("missing/out.txt")), Exception::UnableToCreateFile);
}

TEST(FileHandler, TypeFromExtensionIgnoresCaseAndDirectories)
{
  // The text after the last dot decides, whatever its case, so run.mzML.gz is unknown because of
  // "gz". A dot in a directory name does not count, and a name ending in a dot has no type.
  const std::vector<std::pair<std::string, FileTypes::Type>> cases{
    {"run.mzML", FileTypes::MZML},         {"RUN.MZML", FileTypes::MZML},
    {"a/b.featureXML", FileTypes::FEATUREXML}, {"db.consensusxml", FileTypes::CONSENSUSXML},
    {"ids.idXML", FileTypes::IDXML},       {"ids.mzid", FileTypes::MZIDENTML},
    {"ids.mzIdentML", FileTypes::MZIDENTML}, {"lib.MSP", FileTypes::MSP},
    {"dir.v2/noextension", FileTypes::UNKNOWN}, {"run.mzML.gz", FileTypes::UNKNOWN},
    {"", FileTypes::UNKNOWN},              {"file.", FileTypes::UNKNOWN}};
  for (const auto& [path, type] : cases) EXPECT_EQ(FileHandler::getType(path), type) << path;
  EXPECT_EQ(FileTypes::typeToName(FileTypes::MZIDENTML), "mzIdentML");
  EXPECT_EQ(FileTypes::typeToName(FileTypes::UNKNOWN), "unknown");
  // Pins the numeric value, so renumbering the enumeration shows up here.
  EXPECT_EQ(static_cast<int>(FileTypes::MSP), 21);
}
