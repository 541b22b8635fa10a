// Every writer replaces its target only when complete: modes and symbolic links survive a
// replacement, the longest file names work, failures and termination signals leave the old file
// and no temporary file.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>
#include <Tarvex/FORMAT/TextFile.h>
#include <Tarvex/FORMAT/XMLFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tarvex;
using Tarvex::Test::readFile;
using Tarvex::Test::TempDirectory;
namespace fs = std::filesystem;

namespace
{
  /// Writes `bytes` bytes of text and then raises `signal_number` (0: none), as a store would
  /// that is interrupted half way.
  class SizedHandler : public Internal::XMLHandler
  {
  public:
    SizedHandler(std::size_t bytes, int signal_number = 0)
        : XMLHandler("x.mzML", "1.1.0"), bytes_(bytes), signal_(signal_number) {}
    // The signal is raised after the opening tag and the padding went into the stream and before
    // the closing tag. If raise() returns, because the signal is ignored or handled, the document
    // is completed as usual. The fixed text adds 28 + 8 = 36 bytes to the padding.
    void writeDocument(std::ostream& os) override
    {
      os << "<?xml version=\"1.0\"?>\n<mzML>" << std::string(bytes_, ' ');
      if (signal_ != 0) std::raise(signal_);
      os << "</mzML>\n";
    }

  private:
    std::size_t bytes_;
    int signal_;
  };

  // Lifts save_ into the public part, so that the tests can store a bare handler without a real
  // document type around it.
  class DocumentFile : public Internal::XMLFile
  {
  public:
    DocumentFile() : XMLFile("", "1.1.0") {}
    using XMLFile::save_;
  };

  /// One writer of the suite: writes a document of about `bytes` bytes to a file.
  struct Writer
  {
    // Shown in failure traces, and also compared in the failed-write test to leave one writer out,
    // so renaming an entry can change what is tested.
    const char* name;
    std::function<void(const std::string& path, std::size_t bytes)> write;
  };

  // The list is built on the first call and shared by the tests that loop over it. The mzML entry
  // ignores the requested size and stores one spectrum with a single peak.
  const std::vector<Writer>& writers()
  {
    static const std::vector<Writer> all = {
        {"mzML",
         [](const std::string& path, std::size_t) {
           PeakMap map;
           map.addSpectrum(MSSpectrum());
           map[0].setNativeID("scan=1");
           map[0].push_back(Peak1D(1.0, 2.0f));
           MzMLFile file;
           file.setLogType(ProgressLogger::NONE);
           file.store(path, map);
         }},
        {"XML document", [](const std::string& path, std::size_t bytes) {
           SizedHandler handler(bytes);
           DocumentFile().save_(path, &handler);
         }},
        {"parameter file",
         [](const std::string& path, std::size_t bytes) {
           Param param;
           param.setValue("tool:text", String(std::string(bytes, 'x')), "a long value");
           ParamXMLFile().store(path, param);
         }},
        {"text file",
         [](const std::string& path, std::size_t bytes) {
           TextFile text;
           // A line takes 10 bytes with its line feed, and the extra line makes the text exceed
           // the requested size: 100 bytes asked for give 11 lines, or 110 bytes.
           for (std::size_t i = 0; i < bytes / 10 + 1; ++i) text.appendLine("123456789");
           text.store(path);
         }},
    };
    return all;
  }

  // Directory iteration has no defined order; sorting lets the tests compare against fixed lists.
  // Temporary files show up here too, which is how leftovers are noticed.
  std::vector<std::string> entries(const std::string& folder)
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the
  // file type. If stat fails, the zeroed structure gives 0, which matches none of the expected
  // modes.
  mode_t permissions(const std::string& path)
  {
    struct stat status{};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  /// Runs `child` in a forked process and returns its wait status. The child's exit code is
  /// that of `child`; it prints what went wrong.
  int inChild(const std::function<int()>& child)
  {
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::cout.flush();
    pid_t pid = ::fork();
    // The child leaves through _exit, so it never returns into the test framework and runs no exit
    // handlers or static destructors of the parent's program. Code 99 remains when `child` throws
    // a standard exception.
    if (pid == 0)
    {
      int code = 99;
      try
      {
        code = child();
      }
      catch (const std::exception& e)
      {
        std::cerr << "unexpected exception: " << e.what() << std::endl;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
}

TEST(AtomicOutputFile, ReplacingKeepsTheModeAndANewFileFollowsTheUmask)
{
  for (const Writer& writer : writers())
  {
    SCOPED_TRACE(writer.name);
    TempDirectory dir;
    const std::string old_file = dir.write("old.out", "previous content");
    ::chmod(old_file.c_str(), 0600);
    // The old file's mode must be carried over to the replacement, since a replacement is a new
    // file with a mode of its own. The later 0750 has execute bits, which a plain newly created
    // file does not get from any umask.
    writer.write(old_file, 100);
    EXPECT_EQ(permissions(old_file), 0600u);
    EXPECT_NE(readFile(old_file), "previous content");

    ::chmod(old_file.c_str(), 0750);
    writer.write(old_file, 100);
    EXPECT_EQ(permissions(old_file), 0750u);

    // A new file asks for 0666, and the mask 027 takes away group write and all rights of others:
    // 0666 & ~027 = 0640. The umask belongs to the whole process, so it is put back right after
    // the write.
    const mode_t previous_umask = ::umask(027);
    writer.write(dir.file("new.out"), 100);
    ::umask(previous_umask);
    EXPECT_EQ(permissions(dir.file("new.out")), 0640u);
  }
}

TEST(AtomicOutputFile, ASymbolicLinkStaysAndItsTargetIsReplaced)
{
  for (const Writer& writer : writers())
  {
    SCOPED_TRACE(writer.name);
    TempDirectory dir;
    fs::create_directories(dir.file("links"));
    const std::string real = dir.write("data/real.out", "previous content");
    // A relative link target counts from the directory of the link, not from the working
    // directory: links/../data/real.out. The chain link needs two such steps to reach the same
    // file.
    fs::create_symlink("../data/real.out", dir.file("links/relative.out"));
    fs::create_symlink(real, dir.file("links/absolute.out"));
    fs::create_symlink("relative.out", dir.file("links/chain.out"));
    fs::create_symlink("../data/new.out", dir.file("links/dangling.out"));

    for (const char* link : {"links/relative.out", "links/absolute.out", "links/chain.out"})
    {
      // Restores the old content before each link, so that a write through one link cannot make
      // the check of the next one pass.
      std::ofstream(real) << "previous content";
      writer.write(dir.file(link), 100);
      EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
      EXPECT_NE(readFile(real), "previous content") << link;
    }
    // The link points to a file that does not exist yet; writing through it must create
    // data/new.out and leave the link in place.
    writer.write(dir.file("links/dangling.out"), 100);
    EXPECT_TRUE(fs::is_symlink(dir.file("links/dangling.out")));
    EXPECT_EQ(entries(dir.file("data")), (std::vector<std::string>{"new.out", "real.out"}));
    EXPECT_EQ(entries(dir.file("links")).size(), 4u) << "no temporary file beside the links";
  }
}

TEST(AtomicOutputFile, TheLongestFileNameWorks)
{
  for (const Writer& writer : writers())
  {
    SCOPED_TRACE(writer.name);
    TempDirectory dir;
    // 250 + 5 = 255 bytes is the longest name common Linux file systems take, so a temporary name
    // formed by adding a suffix to the target's name would be too long.
    const std::string name = std::string(250, 'n') + ".mzML";
    ASSERT_EQ(name.size(), 255u);
    writer.write(dir.file(name), 100);
    // The first write creates the file and the second replaces it, so both paths meet the length
    // limit.
    writer.write(dir.file(name), 100);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
  }
}

TEST(AtomicOutputFile, DevicesAreWrittenNotReplaced)
{
  TempDirectory dir;
  fs::create_symlink("/dev/null", dir.file("null.out"));
  // /dev/full accepts being opened but fails writes with ENOSPC, which stands in for a full disk
  // without filling one.
  fs::create_symlink("/dev/full", dir.file("full.out"));
  for (const Writer& writer : writers())
  {
    SCOPED_TRACE(writer.name);
    writer.write(dir.file("null.out"), 100);
    try
    {
      writer.write(dir.file("full.out"), 100);
      ADD_FAILURE() << "writing to /dev/full succeeded";
    }
    catch (const Exception::IOException& e)
    {
      EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
      // The message has to carry the path the caller gave, which is the link and not the device
      // behind it.
      EXPECT_NE(std::string(e.what()).find(dir.file("full.out")), std::string::npos) << e.what();
    }
  }
  // Renaming a temporary file over the device would leave a regular file in its place, which a
  // process with enough rights could really do.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"full.out", "null.out"}));
}

TEST(AtomicOutputFile, UnusableTargetsAreRefusedNamingTheFile)
{
  TempDirectory dir;
  fs::create_directories(dir.file("folder.out"));
  // A link to itself can never be resolved; following links needs a limit to notice this.
  fs::create_symlink("loop.out", dir.file("loop.out"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("missing/x.out"), "No such file or directory"},
      {dir.file("folder.out"), "it is a directory"},
      {dir.file("loop.out"), "too many levels of symbolic links"},
      {dir.path() + "/", "not a file name"},
  };
  for (const auto& [target, reason] : cases)
  {
    try
    {
      // The refusal comes from the constructor, before a caller has produced any output.
      AtomicOutputFile file(target);
      ADD_FAILURE() << target << " was accepted";
    }
    catch (const Exception::UnableToCreateFile& e)
    {
      EXPECT_NE(std::string(e.what()).find("'" + target + "'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // The missing directory was not created either, and no temporary file remains from the refused
  // attempts.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder.out", "loop.out"}));
}

TEST(AtomicOutputFile, UncommittedOrDiscardedFilesLeaveTheTargetAlone)
{
  TempDirectory dir;
  const std::string target = dir.write("out.tsv", "previous content");
  {
    AtomicOutputFile file(target);
    file.stream() << "new";
    // The second entry is the temporary file, which lies in the target's own directory. Leaving
    // the scope without commit() has to remove it.
    EXPECT_EQ(entries(dir.path()).size(), 2u);
  }
  AtomicOutputFile file(target);
  file.stream() << "new";
  file.discard();
  // A discarded file cannot be revived: commit() afterwards is a violated precondition, not a
  // silent no-op.
  EXPECT_THROW(file.commit(), Exception::Precondition);
  EXPECT_EQ(readFile(target), "previous content");
  // The object is still alive here, so it is discard() and not the destructor that removed the
  // temporary file.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.tsv"});
}

// A file size limit makes writes fail as a full disk does, in a child process.
TEST(AtomicOutputFile, AFailedWriteKeepsTheOldFileAndNamesTheCause)
{
  for (const Writer& writer : writers())
  {
    if (std::string(writer.name) == "mzML") continue;  // too small a document
    SCOPED_TRACE(writer.name);
    TempDirectory dir;
    const std::string target = dir.write("out.txt", "previous content");
    int status = inChild([&]() {
      // Crossing the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
      // the write fails with EFBIG instead, the "File too large" expected below.
      std::signal(SIGXFSZ, SIG_IGN);
      // The limit of 1 MiB lies well below the 3 MiB document. It holds for the whole process and
      // the hard limit is lowered too, which is why this runs in a child.
      rlimit limit{1 << 20, 1 << 20};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try
      {
        writer.write(target, 3 << 20);
      }
      catch (const Exception::IOException& e)
      {
        const std::string text = e.what();
        if (text.find("File too large") == std::string::npos || text.find(target) == std::string::npos)
        {
          std::cerr << "message: " << text << std::endl;
          return 2;
        }
        if (std::string(e.getFile()) != "src/Tarvex/FORMAT/AtomicOutputFile.cpp")
        {
          std::cerr << "source: " << e.getFile() << std::endl;
          return 3;
        }
        return 0;
      }
      // Reached only when the writer reported success in spite of the limit.
      return 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: message, 3: source path";
    EXPECT_EQ(readFile(target), "previous content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.txt"});
  }
}

// The signal arrives while the document is half written: every signal whose default action
// ends the process removes the temporary file and then ends it; an ignored signal stays ignored
// (as SIGINT for a program started in the background) and a handler of the program's own stays.
TEST(AtomicOutputFile, SignalsThatEndTheProcessRemoveTheTemporaryFile)
{
  enum class Action { standard, ignored, own_handler };
  struct Case
  {
    int signal_number;
    Action action;
  };
  std::vector<Case> cases;
  // SIGKILL is absent because no process can catch it, so no cleanup could run.
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                            SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                            SIGIO, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX})
  {
    cases.push_back({signal_number, Action::standard});
  }
  cases.push_back({SIGINT, Action::ignored});
  cases.push_back({SIGPIPE, Action::ignored});
  cases.push_back({SIGUSR1, Action::own_handler});

  for (const Case& c : cases)
  {
    SCOPED_TRACE(::strsignal(c.signal_number));
    TempDirectory dir;
    const std::string target = dir.write("out.mzML", "previous content");
    int status = inChild([&]() {
      // Several of these signals dump core by default; a limit of 0 suppresses the core file and
      // leaves the termination status as it is.
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // The sanitizers' own handlers of crash signals give way, as in a release build.
      switch (c.action)
      {
        case Action::standard: std::signal(c.signal_number, SIG_DFL); break;
        case Action::ignored: std::signal(c.signal_number, SIG_IGN); break;
        // The handler does nothing and returns, so the interrupted write goes on to its end.
        case Action::own_handler: std::signal(c.signal_number, [](int) {}); break;
      }
      SizedHandler handler(3 << 20, c.signal_number);
      DocumentFile().save_(target, &handler);
      return 0;
    });
    if (c.action == Action::standard)
    {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
      // The parent must see the original signal as the cause of death, not an exit code chosen by
      // a cleanup handler.
      EXPECT_EQ(WTERMSIG(status), c.signal_number);
      EXPECT_EQ(readFile(target), "previous content");
    }
    else
    {
      ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      // The complete document is 3 MiB of padding plus the handler's 36 bytes of fixed text,
      // 3145764 bytes, so neither part is missing or written twice.
      EXPECT_EQ(readFile(target).size(), (3u << 20) + 36);
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.mzML"});
  }
}

namespace
{
  // Listing the directory opens a descriptor itself and counts it. The tests compare two such
  // counts, so this extra one cancels out.
  std::size_t openDescriptors()
  {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  // The offset of 1000 keeps the numbers at four digits, so alphabetical order equals numeric
  // order: k = 0 and 199 give part1000 and part1199.
  std::string numbered(const TempDirectory& dir, int k) { return dir.file("part" + std::to_string(1000 + k)); }
}

// Many files of one set: one of them open at a time, all of them there only after commit().
TEST(AtomicOutputFileSet, FilesAppearTogetherWithOneOpenAtATime)
{
  TempDirectory dir;
  const std::string replaced = dir.write("part1000", "previous content");
  const std::size_t before = openDescriptors();
  {
    AtomicOutputFileSet files;
    for (int k = 0; k < 200; ++k) files.add(numbered(dir, k)).stream() << "part " << k;
    EXPECT_LE(openDescriptors(), before + 2);  // the file being written and its directory
    EXPECT_EQ(readFile(replaced), "previous content");
    EXPECT_EQ(entries(dir.path()).size(), 201u);  // the old file and 200 temporaries
    files.commit();
  }
  EXPECT_EQ(openDescriptors(), before);
  const std::vector<std::string> names = entries(dir.path());
  // One target existed before and was replaced, so the 201 entries seen before the commit become
  // 200.
  ASSERT_EQ(names.size(), 200u);
  EXPECT_EQ(names.front(), "part1000");
  EXPECT_EQ(readFile(replaced), "part 0");
  EXPECT_EQ(readFile(numbered(dir, 199)), "part 199");
}

TEST(AtomicOutputFileSet, AFailureBeforeTheCommitLeavesEveryTargetAlone)
{
  TempDirectory dir;
  const std::string kept = dir.write("part1000", "previous content");
  fs::create_directory(numbered(dir, 2));
  {
    AtomicOutputFileSet files;
    files.add(numbered(dir, 0)).stream() << "new";
    files.add(numbered(dir, 1)).stream() << "new";
    // The third target is a directory and is refused when it is added. The set then goes out of
    // scope without a commit, which has to remove the two temporaries written before.
    EXPECT_THROW(files.add(numbered(dir, 2)), Exception::UnableToCreateFile);
  }
  EXPECT_EQ(readFile(kept), "previous content");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"part1000", "part1002"}));

  // A rename that fails (the target became a directory) takes back the new files renamed before.
  {
    AtomicOutputFileSet files;
    files.add(numbered(dir, 3)).stream() << "new";
    files.add(numbered(dir, 4)).stream() << "new";
    // The directory appears after add() accepted the name, so the conflict can only show during
    // the commit, when part1003 may already be in place.
    fs::create_directory(numbered(dir, 4));
    EXPECT_THROW(files.commit(), Exception::UnableToCreateFile);
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"part1000", "part1002", "part1004"}));
}

// More temporaries than one block of the signal handler's list holds.
TEST(AtomicOutputFileSet, TerminationSignalsRemoveEveryTemporaryFile)
{
  TempDirectory dir;
  int status = inChild([&]() {
    AtomicOutputFileSet files;
    for (int k = 0; k < 150; ++k) files.add(numbered(dir, k)).stream() << "part " << k;
    std::raise(SIGTERM);
    // Reached only if SIGTERM did not end the child; the parent then sees a normal exit and fails
    // the assertion.
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_TRUE(entries(dir.path()).empty()) << entries(dir.path()).size() << " files left";
}
