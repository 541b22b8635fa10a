#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/FORMAT/PeakFileOptions.h>
#include <Tarvex/FORMAT/XMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

namespace Tarvex::Internal
{
  class SAXHandler;
}

namespace Tarvex
{
  /// Loading and storing of peak maps as mzML 1.1.0 (plain or indexed). The handler that does
  /// the work is built in one source file (MzMLHandler.cpp); callers see only this class.
  class MzMLFile : public Internal::XMLFile, public ProgressLogger
  {
  public:
    MzMLFile() : Internal::XMLFile("/SCHEMAS/mzML_1_10.xsd", "1.1.0") {}

    PeakFileOptions& getOptions() { return options_; }
    const PeakFileOptions& getOptions() const { return options_; }
    void setOptions(const PeakFileOptions& options) { options_ = options; }

    /// Writes `map` to `filename` in one pass. The file appears only when complete: it is
    /// written beside the target and renamed over it at the end. Throws
    /// Exception::UnableToCreateFile or Exception::IOException naming the file.
    void store(const String& filename, const PeakMap& map) const;
    /// Writes `map` into `file` and finishes it without committing, for files that appear
    /// together (AtomicOutputFileSet); throws as AtomicOutputFile::finish does.
    void store(AtomicOutputFile& file, const PeakMap& map) const;

    /// Reads `filename` into `map` with the options' ranges, levels and skips. Spectra,
    /// ranges and settings of the map are reset, chromatograms already in it are kept and
    /// the file's are appended; ranges are not computed. Throws Exception::FileNotFound,
    /// FileNotReadable or FileEmpty, and Exception::ParseError naming the file and what is
    /// wrong (the map keeps what was appended before).
    void load(const String& filename, PeakMap& map);

  protected:
    /// Runs a Xerces-C SAX2 parse of `filename` with `handler` for content and errors, on
    /// the calling thread. EndParsingSoftly from the handler ends it without error; any
    /// other exception reaches the caller; parser errors become Exception::ParseError.
    void safeParse_(const String& filename, Internal::SAXHandler* handler);

  private:
    PeakFileOptions options_;
  };
}
