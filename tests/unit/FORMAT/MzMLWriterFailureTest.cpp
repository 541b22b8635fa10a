// A failed store raises an exception naming the file and never leaves a partial document.
#include "support/MzMLWriterSupport.h"

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  /// Writes some text and then fails, as a full disk or a broken encoder would.
  class FailingHandler : public Internal::XMLHandler
  {
  public:
    FailingHandler() : XMLHandler("x.mzML", "1.1.0") {}
    void writeDocument(std::ostream& os) override
    {
      // 3 << 20 is 3 MiB of blanks, so the failure comes after a good amount of output and not at
      // the very start.
      os << "<?xml version=\"1.0\"?>\n<mzML>" << std::string(3 << 20, ' ');
      throw Exception::ConversionError(__FILE__, __LINE__, "<unknown>", "Compression error?");
    }
  };

  // Makes save_ callable from the tests, so that a handler of their own can be passed in place of
  // the one for maps.
  class TestFile : public Internal::XMLFile
  {
  public:
    TestFile() : XMLFile("", "1.1.0") {}
    using XMLFile::save_;
  };

  /// A sink that accepts `room` bytes and then refuses, like a full disk.
  class FullDisk : public std::streambuf
  {
  public:
    explicit FullDisk(std::size_t room) : room_(room) {}

  protected:
    // Returning less than n is how a stream buffer reports a short write. With 1 byte of room and
    // n = 10 it returns 1, and from then on 0.
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
      std::streamsize taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
      room_ -= static_cast<std::size_t>(taken);
      return taken;
    }
    int_type overflow(int_type ch) override { return room_-- > 0 ? ch : traits_type::eof(); }

  private:
    std::size_t room_;
  };

  // The braces give a default-constructed directory_iterator, which marks the end. Entries of
  // subfolders are not counted.
  std::size_t filesIn(const std::filesystem::path& folder)
  {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
}

// The parent folders do not exist. The count of 0 at the end shows that the failed store did not
// create them either.
TEST(MzMLWriterFailure, UnwritablePlaceNamesTheFile)
{
  TempDirectory folder;
  const std::string target = folder.file("missing/dir/out.mzML");
  MzMLFile file;
  file.setLogType(ProgressLogger::NONE);
  try
  {
    file.store(target, PeakMap());
    FAIL() << "no exception";
  }
  catch (const Exception::UnableToCreateFile& e)
  {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST(MzMLWriterFailure, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
  TempDirectory folder;
  const std::string target = folder.file("out.mzML");
  std::ofstream(target) << "previous content";
  FailingHandler handler;
  // The exception must reach the caller with its own type, and the target must keep its old
  // content until a new document is complete.
  EXPECT_THROW(TestFile().save_(target, &handler), Exception::ConversionError);
  EXPECT_EQ(readFile(target), "previous content");
  EXPECT_EQ(filesIn(folder.path()), 1u) << "the temporary file is removed";
}

TEST(MzMLWriterFailure, CompleteStoreReplacesTheOldFile)
{
  TempDirectory folder;
  const std::string target = folder.file("out.mzML");
  std::ofstream(target) << "previous content";
  MzMLFile file;
  file.setLogType(ProgressLogger::NONE);
  file.store(target, makeRealisticMap(3, 4));
  std::string text = readFile(target);
  // The closing tag with its line break is 15 characters long, so the last match must start 15
  // before the end, with nothing after it.
  EXPECT_EQ(text.rfind("</indexedmzML>\n"), text.size() - 15);
  expectSchemaValid(text);
  EXPECT_EQ(filesIn(folder.path()), 1u);
}

TEST(MzMLWriterFailure, RefusedBytesMakeTheStreamFail)
{
  FullDisk sink(1000);
  Internal::ChecksumStreamBuf counting(&sink, 64);
  std::ostream os(&counting);
  os << std::string(999, 'x');
  os.flush();
  EXPECT_TRUE(os.good());
  // After 999 bytes there is room for one more, so ten bytes cannot fit. The flush makes them
  // reach the sink, and the failure must then show on both the buffer and the stream.
  os << std::string(10, 'y');
  os.flush();
  EXPECT_TRUE(counting.failed());
  EXPECT_FALSE(os.good());
  // 999 + 10 = 1009, which is more than the sink has room for.
  EXPECT_EQ(counting.bytesWritten(), 1009u) << "tellp keeps counting what was put";
}
