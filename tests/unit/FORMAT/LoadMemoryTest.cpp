// What a load keeps is in proportion to the file: tens of thousands of empty spectra, and a
// spectral library of annotated peaks, take less memory than twice the file's bytes.
#include <Tarvex/FORMAT/MSPFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include "support/IdTestSupport.h"
#include "support/SharedFiles.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand with C linkage to match the symbol in the sanitizer's runtime. AddressSanitizer
// brings its own allocator, so glibc's counters would not see these allocations.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  /// Bytes of the heap in use now.
  std::size_t heapInUse()
  {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    // glibc serves large blocks by mmap and counts them in hblkhd, apart from uordblks; without
    // the sum, big arrays would go unnoticed.
    return info.uordblks + info.hblkhd;
#endif
  }

  std::string emptySpectra(std::size_t count)
  {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
                       "version=\"1.1.0\">\n<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\" URI=\"x\"/></cvList>\n"
                       "<fileDescription><fileContent/></fileDescription>\n<softwareList count=\"1\"><software "
                       "id=\"gen\" version=\"1\"/></softwareList>\n<instrumentConfigurationList count=\"1\">"
                       "<instrumentConfiguration id=\"ic\"/></instrumentConfigurationList>\n<dataProcessingList "
                       "count=\"1\"><dataProcessing id=\"dp\"><processingMethod order=\"0\" softwareRef=\"gen\">"
                       "<cvParam cvRef=\"MS\" accession=\"MS:1000544\" name=\"Conversion to mzML\"/>"
                       "</processingMethod></dataProcessing></dataProcessingList>\n<run id=\"r\" "
                       "defaultInstrumentConfigurationRef=\"ic\"><spectrumList count=\"" +
                       std::to_string(count) + "\" defaultDataProcessingRef=\"dp\">\n";
    // One spectrum takes roughly 145 bytes of text, so the bound in the test allows about 290
    // bytes of heap for each.
    for (std::size_t i = 0; i < count; ++i)
    {
      text += "<spectrum index=\"" + std::to_string(i) + "\" id=\"scan=" + std::to_string(i + 1) +
              "\" defaultArrayLength=\"0\"><cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" "
              "value=\"1\"/></spectrum>\n";
    }
    return text + "</spectrumList></run>\n</mzML>\n";
  }
}

TEST(LoadMemory, EmptySpectraTakeLessThanTwiceTheFile)
{
  tt::TempDirectory dir;
  const std::string file = dir.write("empty.mzML", emptySpectra(20000));
  const auto bytes = std::filesystem::file_size(file);
  PeakMap map;
  MzMLFile mzml;
  mzml.setLogType(ProgressLogger::NONE);
  // Taken after the map and the loader exist, so that only what load adds is counted.
  const std::size_t before = heapInUse();
  mzml.load(file, map);
  // Buffers that load has released no longer count, while the map and anything mzml still holds
  // do. The subtraction is unsigned: a heap that had shrunk would give a huge number and fail the
  // bound.
  const std::size_t kept = heapInUse() - before;
  ASSERT_EQ(map.size(), 20000u);
  // The file names the processing once, as the default of the list, yet the last spectrum must
  // still report it.
  EXPECT_EQ(map[19999].getDataProcessing().size(), 1u);
  EXPECT_LT(kept, 2 * bytes) << kept << " bytes kept for a file of " << bytes;
}

TEST(LoadMemory, AnnotatedPeaksOfALibraryTakeLessThanTwiceTheFile)
{
  TARVEX_SHARED_FILE(library, "data/id/nist-bsa_consensus.subset.msp");
  const auto bytes = std::filesystem::file_size(library);
  std::vector<PeptideIdentification> ids;
  RichPeakMap spectra;
  const std::size_t before = heapInUse();
  // The temporary MSPFile is gone before the next measurement, leaving ids and spectra as the
  // memory that is counted.
  MSPFile().load(library, ids, spectra);
  const std::size_t kept = heapInUse() - before;
  ASSERT_EQ(spectra.size(), 346u);
  // The annotation must be there in full, so that the bound cannot be met by dropping or cutting
  // it.
  EXPECT_EQ(spectra[0][3].getMetaValue(MSPFile::PEAK_ANNOTATION).toString(), "y4-17^2/-0.02,y4-18^2/0.48 2/2 0.1");
  EXPECT_LT(kept, 2 * bytes) << kept << " bytes kept for a file of " << bytes;
}
