#pragma once

#include <Tarvex/CONCEPT/FirstFailure.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/CONCEPT/VersionInfo.h>
#include <Tarvex/CONCEPT/WorkerTeam.h>
#include <Tarvex/FORMAT/Base64.h>
#include <Tarvex/FORMAT/CVMappingFile.h>
#include <Tarvex/FORMAT/CVMappings.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandlerHelper.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/PeakFileOptions.h>
#include <Tarvex/FORMAT/SemanticValidator.h>
#include <Tarvex/FORMAT/XMLWriter.h>
#include <Tarvex/KERNEL/MSChromatogram.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/Instrument.h>
#include <Tarvex/METADATA/Sample.h>
#include <Tarvex/METADATA/SourceFile.h>

#include <memory>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace Tarvex::Internal
{
  /// The mzML 1.1 handler: the event handler of a SAX2 parse when loading a peak map, the
  /// one-pass document writer when storing one. Built for one load or store and then
  /// discarded; every construction loads the controlled vocabularies and mapping rules.
  template <typename PeakMapT>
  class MzMLHandler : public SAXHandler
  {
  public:
    using SpectrumType = typename PeakMapT::SpectrumType;
    using ChromatogramType = MSChromatogram<ChromatogramPeak>;
    /// Pairs of (element id, byte offset of its '<') for the index.
    using IndexOffsets = std::vector<std::pair<std::string, long>>;

    /// Reading constructor: the parse fills `map`.
    MzMLHandler(PeakMapT& map, const String& filename, const String& version, ProgressLogger& logger);
    /// Writing constructor: writeDocument writes `map`.
    MzMLHandler(const PeakMapT& map, const String& filename, const String& version, const ProgressLogger& logger);
    ~MzMLHandler() override = default;

    /// Reading and writing options; the file object sets them before use.
    PeakFileOptions& getOptions() { return file_options_; }
    void setOptions(const PeakFileOptions& options) { file_options_ = options; }

    // ------------------------------------------------------------------ Writing
    void writeDocument(std::ostream& os) override;

  protected:
    /// The distinct processing lists of the spectra, then the further ones of the
    /// chromatograms; list k is the dataProcessing element "dp_sp_" k.
    using ProcessingLists = std::vector<std::vector<DataProcessing>>;

    /// The binary texts of one spectrum's or chromatogram's arrays, encoded ahead of writing
    /// (possibly on another thread). Peak arrays first (position/time, intensity), then the
    /// float, integer and string arrays in their stored order.
    struct EncodedArrays
    {
      std::vector<String> texts;
      /// Per peak array: whether numpress coded it (else plain Base64).
      bool numpress[2] = {false, false};
    };

    void emitPreamble_(XMLWriter& xml, const PeakMapT& map, ProcessingLists& processing_lists,
                       const MzMLValidator& validator);
    void emitFileContent_(XMLWriter& xml, const PeakMapT& map);
    void emitSourceFileList_(XMLWriter& xml, const PeakMapT& map, const MzMLValidator& validator);
    void emitContacts_(XMLWriter& xml, const PeakMapT& map, const MzMLValidator& validator);
    void emitSample_(XMLWriter& xml, const Sample& sample, const MzMLValidator& validator);
    void collectProcessingLists_(const PeakMapT& map, ProcessingLists& processing_lists) const;
    void emitSoftwareList_(XMLWriter& xml, const PeakMapT& map, const ProcessingLists& processing_lists,
                           const MzMLValidator& validator);
    void emitProcessingList_(XMLWriter& xml, const PeakMapT& map, const ProcessingLists& processing_lists,
                             const MzMLValidator& validator);
    void emitRunStart_(XMLWriter& xml, const PeakMapT& map, const MzMLValidator& validator);

    // Instrument configuration
    void emitInstrumentConfiguration_(XMLWriter& xml, const Instrument& instrument, const MzMLValidator& validator);
    void emitComponentList_(XMLWriter& xml, const Instrument& instrument, const MzMLValidator& validator);

    // Spectra and chromatograms
    void emitSpectrum_(XMLWriter& xml, const SpectrumType& spectrum, std::size_t index,
                       const MzMLValidator& validator, bool renumber_ids, const ProcessingLists& processing_lists,
                       const EncodedArrays& encoded);
    void emitScanList_(XMLWriter& xml, const SpectrumType& spectrum, const MzMLValidator& validator);
    void emitScanWindows_(XMLWriter& xml, const SpectrumType& spectrum, const MzMLValidator& validator);
    void emitChromatogram_(XMLWriter& xml, const ChromatogramType& chromatogram, std::size_t index,
                           const MzMLValidator& validator, const EncodedArrays& encoded);
    void emitPrecursor_(XMLWriter& xml, const Precursor& precursor, const MzMLValidator& validator);
    void emitProduct_(XMLWriter& xml, const Product& product, const MzMLValidator& validator);

    // Binary data arrays
    template <typename ContainerT>
    EncodedArrays encodeArrays_(const ContainerT& container) const;
    /// The arrays of spectra first .. first + block - 1, encoded on `threads` threads.
    std::vector<EncodedArrays> encodeBlock_(const PeakMapT& map, std::size_t first, std::size_t block,
                                            int threads) const;
    template <typename ContainerT>
    void writeDataArrayList_(XMLWriter& xml, const ContainerT& container, std::size_t index,
                             const MzMLValidator& validator, const EncodedArrays& encoded, const String& ref_prefix);
    void writeEncodedArray_(XMLWriter& xml, const String& text, bool is_32_bit, bool numpress,
                            const String& array_type);
    template <typename ArrayT>
    void writeExtraArray_(XMLWriter& xml, const ArrayT& array, const String& text,
                          const MzMLHandlerHelper::Term& precision, const String& ref,
                          const MzMLHandlerHelper::Term& compression, bool use_cv_name, const String& path,
                          const MzMLValidator& validator);
    /// Whether the peak arrays of an array type are written as 32-bit floats.
    bool peakArrayIs32Bit_(const String& array_type) const;

    // Parameters, processing, software and source files
    /// One meta value as the line it becomes: the cvParam of `term` (with `value`, or none
    /// when it is empty), or without term a userParam of `key`.
    struct MetaParam
    {
      const ControlledVocabulary::CVTerm* term;
      String key;
      DataValue value; ///< a copy: meta values are returned by value
    };
    /// The meta values as cvParams (keys that name a term allowed at `path`) and userParams.
    void collectMetaParams_(const MetaInfoInterface& meta, const String& path, const MzMLValidator& validator,
                            std::vector<MetaParam>& cv_params, std::vector<MetaParam>& user_params) const;
    void writeParams_(XMLWriter& xml, unsigned int depth, const std::vector<MetaParam>& params) const;
    void emitMetaParams_(XMLWriter& xml, const MetaInfoInterface& meta, unsigned int depth, const String& path,
                         const MzMLValidator& validator) const;
    /// The cvParam line of a vocabulary term with a value (none when it is empty) and the
    /// value's unit.
    void formatCVParam_(XMLWriter& xml, unsigned int depth, const ControlledVocabulary::CVTerm& term,
                        const DataValue& value) const;
    bool termAllowedAt_(const ControlledVocabulary::CVTerm& term, const String& path,
                        const MzMLValidator& validator) const;
    ControlledVocabulary::CVTerm findChildTermByName_(const String& parent_accession, const String& name) const;
    void emitProcessing_(XMLWriter& xml, const String& id, const std::vector<DataProcessing>& records,
                         const MzMLValidator& validator);
    void emitSoftware_(XMLWriter& xml, const String& id, const Software& software, const MzMLValidator& validator);
    void emitSourceFile_(XMLWriter& xml, const String& id, const SourceFile& source_file,
                         const MzMLValidator& validator);

  public:
    // ------------------------------------------------------------------ Reading
    void characters(const XMLCh* chars, const XMLSize_t length) override;
    /// Room for `size` pending spectra and chromatograms (the pool size), so that parking
    /// them does not reallocate.
    void reservePools(std::size_t size);

  protected:
    using BinaryData = MzMLHandlerHelper::BinaryData;
    struct PendingSpectrum;

    /// The element events; the reader acts on the qualified names of the open elements.
    void startElement_(int element, const XMLCh* qname, const xercesc::Attributes& attributes) override;
    void endElement_(int element, const XMLCh* qname) override;

    void handleStart_(const String& tag, const String& parent_tag, const String& grandparent_tag,
                      const xercesc::Attributes& attributes);
    void startSpectrumOrChromatogram_(const xercesc::Attributes& attributes, bool spectrum);
    void startList_(const xercesc::Attributes& attributes, bool spectra);
    void startMzML_(const xercesc::Attributes& attributes);
    void startRun_(const xercesc::Attributes& attributes);
    void startProcessingMethod_(const xercesc::Attributes& attributes);
    /// The list of the dataProcessing `ref` as a shared value (made once per list).
    const DataProcessingList& sharedProcessing_(const String& ref);
    void startPrecursor_(const xercesc::Attributes& attributes);
    void endSpectrum_();
    void endChromatogram_();

    /// One cvParam (Parts: checks, value typing, then the rule of the parent element).
    void applyCVParam_(const String& grandparent_tag, const String& parent_tag, const String& accession,
                       const String& name, const String& value, const String& unit_accession);
    /// Returns false when the vocabulary checks drop the term; `typed` receives its value.
    bool checkCVTerm_(const String& parent_tag, const String& accession, const String& name,
                      const String& value, DataValue& typed);
    void applySpectrumTerm_(const String& accession, const String& value, const DataValue& typed);
    void applyScanTerm_(const String& accession, const String& value, const String& unit_accession,
                        const DataValue& typed);
    void applyBinaryDataArrayTerm_(const String& accession, const String& value, const String& name);
    void applySelectedIonTerm_(const String& accession, const String& value);
    void applyActivationTerm_(const String& accession, const String& value, const DataValue& typed);
    void applyIsolationWindowTerm_(const String& grandparent_tag, const String& accession, const String& value);
    void applyChromatogramTerm_(const String& accession, const String& value);
    /// The run-level descriptions: contact, source file, sample, instrument and its
    /// components, software, processing method, file content.
    void applyRunLevelTerm_(const String& parent_tag, const String& accession, const String& name,
                            const String& value, const DataValue& typed);
    void applySampleTerm_(Sample& sample, const String& accession, const String& name, const String& value,
                          const DataValue& typed);
    void applyInstrumentTerm_(Instrument& instrument, const String& accession, const String& value,
                              const DataValue& typed);
    void applySourceTerm_(IonSource& source, const String& accession, const DataValue& typed);
    void applyAnalyzerTerm_(MassAnalyzer& analyzer, const String& accession, const String& value);
    void applyDetectorTerm_(IonDetector& detector, const String& accession, const String& value);
    void applyProcessingTerm_(DataProcessing& processing, const String& accession, const String& value,
                              const DataValue& typed);
    void warnUnhandledCV_(const String& accession, const String& parent_tag) const;

    /// One userParam: its typed value as a meta value of the parent's object.
    void applyUserParam_(const String& grandparent_tag, const String& parent_tag, const String& name,
                         const String& type, const String& value);
    /// The object a userParam of `parent_tag` belongs to; null when there is none.
    MetaInfoInterface* userParamTarget_(const String& grandparent_tag, const String& parent_tag, bool& silent);

    /// The precursor (product) that precursor parts act on; null when none has been opened.
    Precursor* currentPrecursor_();
    Product* currentProduct_();
    /// Warns that `tag` appears where its object does not exist; the parameter is skipped.
    void warnMissingTarget_(const String& tag, const String& what) const;

    /// Hands the full spectrum pool to a fill beside the parse, after appending the block
    /// filled before it; the map still receives the spectra in document order.
    void flushSpectrumPool_();
    /// Waits for the fill beside the parse and appends its spectra (raises its parse error).
    void finishSpectrumFill_();
    /// Fills item `item` of the block being filled; a failure goes to `filling_failure_`.
    void fillPendingSpectrum_(std::size_t item);
    /// The parse error text of a failed fill: the file, then `failure`; empty stays empty.
    String describeFailure_(const String& failure) const;
    void flushChromatogramPool_();
    void fillSpectrum_(std::vector<BinaryData>& data, std::size_t& default_length, const PeakFileOptions& options,
                       SpectrumType& spectrum) const;
    void fillChromatogram_(std::vector<BinaryData>& data, std::size_t& default_length,
                           const PeakFileOptions& options, ChromatogramType& chromatogram) const;
    /// Adds one data array per extra record and copies the meta values of the two peak
    /// records (named `position_name` and "intensity array") to `container`.
    template <typename ContainerT>
    void prepareExtraArrays_(const std::vector<BinaryData>& data, const String& position_name,
                             ContainerT& container) const;
    template <typename ContainerT>
    void copyExtraArrayValues_(const std::vector<BinaryData>& data, std::size_t position,
                               const String& position_name, ContainerT& container) const;
    /// Half-open containment: minimum <= x < maximum; NaN counts as inside.
    static bool rangeContains_(const DRange<1>& range, double x);

  protected:
    // ------------------------------------------------------------------ Members
    /// Pending items of the parallel fill (Reading).
    struct PendingSpectrum
    {
      std::vector<MzMLHandlerHelper::BinaryData> data;
      std::size_t default_array_length = 0;
      std::size_t index = 0; ///< position among the document's spectra
      SpectrumType spectrum;
      /// The emptied Base64 buffers of `data` after the fill, for reuse by later arrays.
      std::vector<String> spare_texts;
    };
    struct PendingChromatogram
    {
      std::vector<MzMLHandlerHelper::BinaryData> data;
      std::size_t default_array_length = 0;
      std::size_t index = 0; ///< position among the document's chromatograms
      ChromatogramType chromatogram;
    };

    /// Qualified names of the open elements, outermost first (Reading).
    std::vector<String> open_tags_;
    PeakMapT* target_map_ = nullptr;
    const PeakMapT* written_map_ = nullptr;
    PeakFileOptions file_options_;
    SpectrumType current_spectrum_;
    ChromatogramType current_chromatogram_;
    std::vector<MzMLHandlerHelper::BinaryData> binary_arrays_;
    std::size_t current_default_length_ = 0;
    bool reading_spectra_ = false;
    String current_ref_id_;
    std::map<String, std::vector<SemanticValidator::CVTerm>> param_groups_;
    std::map<String, SourceFile> source_file_table_;
    std::map<String, Sample> sample_table_;
    std::map<String, Software> software_table_;
    std::map<String, Instrument> instrument_table_;
    std::map<String, std::vector<DataProcessing>> processing_table_;
    /// The lists of processing_table_ as the spectra, chromatograms and arrays share them.
    std::map<String, DataProcessingList> shared_processing_;
    String default_processing_ref_;
    std::vector<PendingSpectrum> spectrum_pool_;
    std::vector<PendingChromatogram> chromatogram_pool_;
    IndexOffsets spectrum_index_offsets_;
    IndexOffsets chromatogram_index_offsets_;
    Base64 base64_codec_;
    const ProgressLogger& progress_logger_;
    unsigned int spectra_seen_ = 0;
    unsigned int chromatograms_seen_ = 0;
    bool skip_current_chromatogram_ = false;
    bool skip_current_spectrum_ = false;
    bool scan_time_seen_ = false;
    ControlledVocabulary vocabulary_;
    CVMappings cv_mapping_rules_;
    unsigned int selected_ion_counter_ = 0;

    /// Reading: the spectrum block being filled beside the parse (see flushSpectrumPool_).
    std::vector<PendingSpectrum> filling_pool_;
    /// Emptied Base64 buffers of filled spectra: reusing them spares the parse thread the
    /// page faults of fresh large buffers.
    std::vector<String> free_texts_;
    /// The first failure of the block being filled, in document order.
    std::unique_ptr<FirstFailure> filling_failure_;
    /// The threads that fill the blocks beside the parse. Declared last, so that it is
    /// destroyed first: its destructor waits for a fill still running (a parse error can end
    /// the load in the middle of one), which works on filling_pool_ and filling_failure_.
    std::unique_ptr<WorkerTeam> decoders_;

  private:
    /// Loads the vocabularies and mapping rules and checks the version text.
    void initialize_();
  };

  /// Built once, in MzMLHandler.cpp, for the one map type the suite has.
  extern template class MzMLHandler<MSExperiment<Peak1D, ChromatogramPeak>>;
}
