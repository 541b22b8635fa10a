/*
 * Builds peak maps, writes them as mzML text in memory and checks that text. makeRealisticMap uses
 * fixed dates and formulas instead of the clock or random numbers, so equal arguments describe
 * equal data. storeToString turns such a map into a string, which the helpers at the end search or
 * validate against a schema. Validation goes through a temporary file, because xmllint is given a
 * path.
 */
#pragma once

#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <QDateTime>

#include "support/GaussianPeak.h"
#include "support/SchemaCheck.h"
#include "support/SharedFiles.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tarvex::Test
{
  using PeakMap = MSExperiment<Peak1D, ChromatogramPeak>;

  /// Writes `map` into a string the way MzMLFile::store writes a file.
  template <typename MapT>
  std::string storeToString(const MapT& map, const PeakFileOptions& options = PeakFileOptions())
  {
    // The handler is given both the version and the file object, so the file is declared first and
    // outlives it.
    MzMLFile file;
    file.setLogType(ProgressLogger::NONE);
    Internal::MzMLHandler<MapT> handler(map, "memory.mzML", file.getVersion(), file);
    handler.setOptions(options);
    std::stringbuf text;
    {
      // Output passes from os through the counting buffer into text. The flush and the end of this
      // scope come before text is read, so that no bytes are still held back on the way. The
      // buffer must be declared before the stream that writes to it.
      Internal::ChecksumStreamBuf counting(&text);
      std::ostream os(&counting);
      handler.writeDocument(os);
      os.flush();
    }
    return text.str();
  }

  inline MSNumpressCoder::NumpressConfig linearNumpress()
  {
    MSNumpressCoder::NumpressConfig linear;
    // Only the compression kind changes; the other settings keep their defaults.
    linear.np_compression = MSNumpressCoder::LINEAR;
    return linear;
  }

  inline PeakFileOptions plainOptions()
  {
    PeakFileOptions options;
    options.setWriteIndex(false);
    return options;
  }

  /// Runs a command; returns its exit status.
  inline int run(const std::string& command) { return std::system(command.c_str()) >> 8; }
}

namespace Tarvex::Test
{
  /// An IMS-like map: `spectra` spectra over RT with drift-time peaks, a processing record,
  /// float (and, with `all_array_kinds`, integer and string) arrays on some spectra, two
  /// chromatograms and a filled-in head.
  inline PeakMap makeRealisticMap(std::size_t spectra = 300, std::size_t peaks = 200, bool all_array_kinds = true)
  {
    PeakMap map;
    map.setIdentifier("ims_run_1");
    map.setDateTime(DateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))));
    map.setFractionIdentifier("fraction 7");
    map.setMetaValue("dead_time_rt", 4.25);
    map.setMetaValue("U", 2500);
    map.setMetaValue("intens_unit", "V");
    SourceFile raw;
    raw.setNameOfFile("run1.dat");
    raw.setPathToFile("file:///data/ims");
    raw.setFileType("mzML file");
    raw.setNativeIDType("scan number only nativeID format");
    raw.setChecksum("0123456789abcdef0123456789abcdef01234567", SourceFile::SHA1);
    map.getSourceFiles().push_back(raw);
    ContactPerson contact;
    contact.setFirstName("Ada");
    contact.setLastName("Lovelace");
    contact.setInstitution("Analytical Engines & Co");
    contact.setEmail("ada@example.org");
    map.getContacts().push_back(contact);
    map.getSample().setName("breath sample <1>");
    map.getSample().setState(Sample::GAS);
    map.getSample().setVolume(0.5);

    Instrument& instrument = map.getInstrument();
    instrument.setName("ion mobility spectrometer");
    instrument.getSoftware() = Software("Xcalibur", "2.0");
    IonSource source;
    source.setOrder(1);
    source.setIonizationMethod(IonSource::ESI);
    source.setInletType(IonSource::DIRECT);
    instrument.getIonSources().push_back(source);
    IonDetector detector;
    detector.setOrder(3);
    detector.setType(IonDetector::FARADAYCUP);
    instrument.getIonDetectors().push_back(detector);

    // One record is shared by the spectra and the numeric data arrays, so it is completed before
    // the loops that copy it. The string array gets none.
    DataProcessing conversion;
    conversion.setSoftware(Software("DriftRawIngest", "1.0.0"));
    conversion.getProcessingActions().insert(DataProcessing::CONVERSION_MZML);
    conversion.setCompletionTime(DateTime(QDateTime(QDate(2024, 3, 6), QTime(9, 15))));
    conversion.setMetaValue("parameter: in", "run1.dat");

    for (std::size_t i = 0; i < spectra; ++i)
    {
      PeakMap::SpectrumType spectrum;
      spectrum.setRT(0.1 + 0.25 * static_cast<double>(i));
      spectrum.setMSLevel(1);
      // Scan numbers start at 1 while i starts at 0, so spectrum 0 is "scan=1".
      spectrum.setNativeID("scan=" + String(static_cast<unsigned long long>(i + 1)));
      spectrum.setType(SpectrumSettings::PROFILE);
      spectrum.getInstrumentSettings().setPolarity(i % 2 == 0 ? IonSource::POSITIVE : IonSource::NEGATIVE);
      spectrum.getDataProcessing().push_back(conversion);
      for (std::size_t p = 0; p < peaks; ++p)
      {
        // Positions rise with p, so the peaks are in order without a sort. With 200 peaks they run
        // from about 0.333 to 4.652.
        double drift = 1.0 / 3.0 + 0.0217 * static_cast<double>(p);
        // The peak centre drifts by 0.001 per spectrum, from 2.1 to 2.399 over 300 spectra. The
        // second term is a repeatable ripple in place of random noise: the remainder runs from 0
        // to 10, which adds 0 to 3.7. For p = 2 and i = 3 it is 17 % 11 = 6, which adds 2.22.
        float intensity = static_cast<float>(GaussianPeak{2.1 + 0.001 * static_cast<double>(i), 0.15, 1000.0}(drift) +
                                             0.37 * static_cast<double>((p * 7 + i) % 11));
        spectrum.push_back(Peak1D(drift, intensity));
      }
      // With 300 spectra this picks six of them: 0, 50, 100, 150, 200 and 250. The arrays get one
      // entry per peak, so they stay parallel to the spectrum.
      if (i % 50 == 0)
      {
        FloatDataArray widths;
        widths.setName("peak width");
        IntegerDataArray charges;
        charges.setName("charge array");
        StringDataArray labels;
        labels.setName("annotation");
        for (std::size_t p = 0; p < peaks; ++p)
        {
          widths.push_back(0.01f * static_cast<float>(p % 7));
          // The cast comes before the subtraction because p is unsigned, and 0 - 1 would wrap
          // around. The values cycle through -1, 0 and 1.
          charges.push_back(static_cast<int>(p % 3) - 1);
          labels.push_back("p" + String(static_cast<unsigned long long>(p)));
        }
        widths.getDataProcessing().push_back(conversion);
        charges.getDataProcessing().push_back(conversion);
        spectrum.getFloatDataArrays().push_back(widths);
        // The charges and labels are filled in either case but attached only on request; the float
        // array is attached regardless.
        if (all_array_kinds)
        {
          spectrum.getIntegerDataArrays().push_back(charges);
          spectrum.getStringDataArrays().push_back(labels);
        }
      }
      map.addSpectrum(spectrum);
    }

    for (int c = 0; c < 2; ++c)
    {
      PeakMap::ChromatogramType chromatogram;
      chromatogram.setNativeID(c == 0 ? "TIC" : "drift=2.1");
      chromatogram.setChromatogramType(c == 0 ? ChromatogramSettings::TOTAL_ION_CURRENT_CHROMATOGRAM
                                              : ChromatogramSettings::SELECTED_ION_CURRENT_CHROMATOGRAM);
      chromatogram.getPrecursor().setMZ(2.1);
      for (std::size_t i = 0; i < spectra; ++i)
      {
        // Takes the retention times from the stored spectra, so the spectrum loop must have
        // finished. Adding c keeps the two chromatograms apart: point 10 is 12375.678 in the first
        // and 12376.678 in the second.
        chromatogram.push_back(ChromatogramPeak(map[i].getRT(), 12345.678 + 3.0 * static_cast<double>(i) + c));
      }
      FloatDataArray noise;
      noise.setName("noise");
      noise.getDataProcessing().push_back(conversion);
      // One value per chromatogram point, which keeps the array as long as the chromatogram.
      for (std::size_t i = 0; i < spectra; ++i) noise.push_back(0.5f);
      chromatogram.getFloatDataArrays().push_back(noise);
      map.addChromatogram(chromatogram);
    }
    return map;
  }
}

namespace Tarvex::Test
{
  /// Validates a written document against the published mzML 1.1.0 schema (the indexed one
  /// when the text is indexed), which the shared folder holds.
  inline void expectSchemaValid(const std::string& text)
  {
    // The text itself decides which schema applies, so callers need not pass on the options they
    // wrote it with.
    const bool indexed = text.find("<indexedmzML") != std::string::npos;
    const std::string schema = sharedFile(std::string("cv/schema/") + (indexed ? "mzML1.1.0_idx.xsd" : "mzML1.1.0.xsd"));
    // An empty path leaves nothing to validate against, so the function returns without an
    // expectation.
    if (schema.empty()) return;
    // Stays in scope until the check is done, since xmllint opens the document by its path.
    TempDirectory folder;
    const std::string file = folder.write("document.mzML", text);
    EXPECT_EQ(schemaErrors(file, schema), "");
  }

  /// Number of non-overlapping occurrences of `part` in `text`.
  inline std::size_t countOf(const std::string& text, const std::string& part)
  {
    std::size_t count = 0;
    // The search resumes behind each match, so "aa" counts once in "aaa". The part must not be
    // empty, or the position would never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  /// The text between the first `from` and the next `to` after it.
  inline std::string between(const std::string& text, const std::string& from, const std::string& to)
  {
    std::size_t start = text.find(from);
    if (start == std::string::npos) return std::string();
    // Searching from start rather than behind `from` keeps `from` in the result: "<a>1</a>" with
    // "<a>" and "</a>" gives "<a>1". Without a later `to` the rest of the text is returned, and
    // without `from` an empty string.
    std::size_t end = text.find(to, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
}
