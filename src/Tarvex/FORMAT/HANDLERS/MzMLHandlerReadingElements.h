/*
 * Turns the XML parser's start, end and text events into spectra, chromatograms and the metadata
 * of the target map. Start events fill tables keyed by id and the current spectrum or
 * chromatogram, text events add undecoded base64 to the newest array record, and end events move
 * the finished item into a pool that is flushed when full. References are looked up as soon as
 * they are met, so a definition must come before its use; an id not yet defined gives an empty
 * entry. open_tags_ mirrors the nesting and tells parameters and text where they belong.
 */
#pragma once
// MzMLHandler reading: element start and end events, characters.

#include "MzMLReadingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ element events

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startElement_(int /*element*/, const XMLCh* qname, const xercesc::Attributes& attributes)
  {
    // References into the open tags: nothing below opens or closes an element.
    static const String kNoTag;
    // Pushed before the skip tests, because endElement_ pops a tag for skipped elements too.
    // Returning earlier would put the stack out of step with the file.
    open_tags_.push_back(StringManager::convert(qname));
    const String& tag = open_tags_.back();
    // While a spectrum skip is set, only the start of another spectrum gets through; its children
    // are ignored. The next line does the same for chromatograms.
    if (tag != "spectrum" && skip_current_spectrum_) return;
    if (tag != "chromatogram" && skip_current_chromatogram_) return;

    const std::size_t depth = open_tags_.size();
    // For a cvParam inside a spectrum of a spectrumList, the parent is "spectrum" and the
    // grandparent "spectrumList". Near the root, where there is no such ancestor, the empty kNoTag
    // stands in; it is static so that the reference stays valid.
    const String& parent_tag = depth >= 2 ? open_tags_[depth - 2] : kNoTag;
    const String& grandparent_tag = depth >= 3 ? open_tags_[depth - 3] : kNoTag;
    try
    {
      handleStart_(tag, parent_tag, grandparent_tag, attributes);
    }
    catch (const Exception::ConversionError& e)
    {
      // A number the rules read without a vocabulary check: a fault of the file.
      fail_("Invalid number in element '" + tag + "': " + e.what());
    }
  }

  // Picks the action by tag name. A tag without a branch is passed over silently, though its
  // children are still handled with it as their parent.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::handleStart_(const String& tag, const String& parent_tag,
                                           const String& grandparent_tag, const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    auto name = [](const std::u16string& s) { return s.c_str(); };

    if (tag == "spectrum")
      startSpectrumOrChromatogram_(attributes, true);
    else if (tag == "chromatogram")
      startSpectrumOrChromatogram_(attributes, false);
    else if (tag == "spectrumList")
      startList_(attributes, true);
    else if (tag == "chromatogramList")
      startList_(attributes, false);
    else if (tag == "binaryDataArrayList")
    {
      const int count = attributeAsInt_(attributes, name(n.count));
      // The test for a positive count matters, as a negative one would turn into a huge size when
      // converted. The cap keeps a wrong count from taking much memory.
      if (count > 0) binary_arrays_.reserve(std::min<std::size_t>(count, MzMLReading::kMaxArrayListReserve));
    }
    else if (tag == "binaryDataArray")
    {
      BinaryData record;
      // Reuses a text buffer that finishSpectrumFill_ collected from an earlier block. Workers
      // leave their buffers in the pending spectrum, so free_texts_ is used by the parsing thread
      // alone.
      if (!free_texts_.empty())
      {
        record.base64 = std::move(free_texts_.back());
        record.base64.clear();
        free_texts_.pop_back();
      }
      record.np_compression = MSNumpressCoder::NONE;
      record.compression = false;
      // The length announced by the spectrum or chromatogram applies unless the array gives its
      // own. An own length of zero or less becomes 0.
      record.size = current_default_length_;
      int array_length = 0;
      if (optionalAttributeAsInt_(array_length, attributes, name(n.array_length)))
        record.size = array_length > 0 ? static_cast<std::size_t>(array_length) : 0;
      String ref;
      if (optionalAttributeAsString_(ref, attributes, name(n.data_processing_ref)))
        record.meta.setDataProcessing(sharedProcessing_(ref));
      // The announced text length spares regrowing the text; a hint only, so bounded, and a
      // length that is no number is no hint.
      const XMLCh* encoded_text = valueOf_(attributes, name(n.encoded_length));
      if (unsigned long long length = 0; encoded_text != nullptr && readNumber(encoded_text, length))
        record.base64.reserve(static_cast<std::size_t>(std::min<unsigned long long>(length, MzMLReading::kMaxTextReserve)));
      // The new record has to be the last one, because characters() appends the text that follows
      // to binary_arrays_.back().
      binary_arrays_.push_back(std::move(record));
    }
    else if (tag == "cvParam")
    {
      // Value and unit may be absent and then stay empty, while name and accession are read as
      // required attributes.
      String value, unit_accession;
      optionalAttributeAsString_(value, attributes, name(n.value));
      optionalAttributeAsString_(unit_accession, attributes, name(n.unit_accession));
      const String term_name = attributeAsString_(attributes, name(n.name));
      const String accession = attributeAsString_(attributes, name(n.accession));
      applyCVParam_(grandparent_tag, parent_tag, accession, term_name, value, unit_accession);
    }
    else if (tag == "userParam")
    {
      String type, value;
      optionalAttributeAsString_(type, attributes, name(n.type));
      optionalAttributeAsString_(value, attributes, name(n.value));
      const String param_name = attributeAsString_(attributes, name(n.name));
      applyUserParam_(grandparent_tag, parent_tag, param_name, type, value);
    }
    else if (tag == "referenceableParamGroup")
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
    else if (tag == "referenceableParamGroupRef")
    {
      // A copy: applying a term may not invalidate the list being walked.
      const std::vector<SemanticValidator::CVTerm> terms = param_groups_[attributeAsString_(attributes, name(n.ref))];
      // The stored terms are applied as if they stood at the place of the reference, so the tags
      // passed on are those around the reference and not those around the group.
      for (const SemanticValidator::CVTerm& term : terms)
        applyCVParam_(grandparent_tag, parent_tag, term.accession, term.name, term.value, term.unit_accession);
    }
    else if (tag == "sourceFile")
    {
      // current_ref_id_ is a single slot shared by several kinds of definition. Each start tag
      // overwrites it, and child elements use it to find the entry they belong to.
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      SourceFile& file = source_file_table_[current_ref_id_];
      file.setNameOfFile(attributeAsString_(attributes, name(n.name)));
      file.setPathToFile(attributeAsString_(attributes, name(n.location)));
    }
    else if (tag == "scan")
    {
      Acquisition acquisition;
      String text;
      if (optionalAttributeAsString_(text, attributes, name(n.source_file_ref)))
      {
        // Name and path are taken from the table now, so later changes to the entry do not reach
        // this acquisition.
        const SourceFile& file = source_file_table_[text];
        acquisition.setMetaValue("source_file_name", file.getNameOfFile());
        acquisition.setMetaValue("source_file_path", file.getPathToFile());
      }
      if (optionalAttributeAsString_(text, attributes, name(n.external_spectrum_id))) acquisition.setIdentifier(text);
      if (optionalAttributeAsString_(text, attributes, name(n.instrument_ref)))
        warning(LOAD, "Unhandled attribute 'instrumentConfigurationRef' in 'scan' tag.");
      current_spectrum_.getAcquisitionInfo().push_back(std::move(acquisition));
    }
    else if (tag == "mzML")
      startMzML_(attributes);
    else if (tag == "contact")
      target_map_->getContacts().push_back(ContactPerson());
    else if (tag == "sample")
    {
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      String sample_name;
      // Without a name no entry is made here. startRun_ still gets an empty sample when it looks
      // up that id.
      if (optionalAttributeAsString_(sample_name, attributes, name(n.name)))
        sample_table_[current_ref_id_].setName(sample_name);
    }
    else if (tag == "run")
      startRun_(attributes);
    else if (tag == "software")
    {
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      software_table_[current_ref_id_].setVersion(attributeAsString_(attributes, name(n.version)));
    }
    else if (tag == "dataProcessing")
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
    else if (tag == "processingMethod")
      startProcessingMethod_(attributes);
    else if (tag == "instrumentConfiguration")
    {
      current_ref_id_ = attributeAsString_(attributes, name(n.id));
      String ref;
      if (optionalAttributeAsString_(ref, attributes, name(n.scan_settings_ref)))
        warning(LOAD, "Unhandled attribute 'scanSettingsRef' in 'instrumentConfiguration' tag.");
    }
    else if (tag == "softwareRef")
    {
      // Only an instrument configuration's software reference names an instrument's software.
      if (parent_tag == "instrumentConfiguration")
        instrument_table_[current_ref_id_].setSoftware(software_table_[attributeAsString_(attributes, name(n.ref))]);
    }
    else if (tag == "source" || tag == "analyzer" || tag == "detector")
    {
      // The component belongs to the instrumentConfiguration opened last, whose id is still in
      // current_ref_id_. Each one is appended to its list with the order number from the file.
      Instrument& instrument = instrument_table_[current_ref_id_];
      const int order = attributeAsInt_(attributes, name(n.order));
      if (tag == "source")
        (instrument.getIonSources().emplace_back()).setOrder(order);
      else if (tag == "analyzer")
        (instrument.getMassAnalyzers().emplace_back()).setOrder(order);
      else
        (instrument.getIonDetectors().emplace_back()).setOrder(order);
    }
    else if (tag == "precursor")
      startPrecursor_(attributes);
    else if (tag == "product")
    {
      // A spectrum collects its products in a list, while a chromatogram has just one, which a
      // later product element replaces. reading_spectra_ is set by startList_.
      if (reading_spectra_)
        current_spectrum_.getProducts().emplace_back();
      else
        current_chromatogram_.setProduct(Product());
    }
    else if (tag == "selectedIon")
      ++selected_ion_counter_;
    else if (tag == "selectedIonList")
    {
      // Only warns about further ions. The counting is done by selected_ion_counter_, which
      // startPrecursor_ resets.
      if (attributeAsInt_(attributes, name(n.count)) > 1)
        warning(LOAD, "Tarvex can currently handle only one selection ion per precursor! Only the first ion is loaded!");
    }
    else if (tag == "scanWindow")
      current_spectrum_.getInstrumentSettings().getScanWindows().emplace_back();
  }

  // Begins a new current item from its attributes. The array records, precursors and parameters
  // that follow build on it until the end tag moves it to a pool.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startSpectrumOrChromatogram_(const xercesc::Attributes& attributes, bool spectrum)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    const int length = attributeAsInt_(attributes, n.default_array_length.c_str());
    // The length is converted to an unsigned type below, where -1 would become the largest
    // possible size.
    if (length < 0) fail_("The defaultArrayLength must not be negative, but is " + String(length) + ".");
    // processing_ref starts with the default of the enclosing list and is replaced only if the
    // element names its own.
    String source_ref, processing_ref = default_processing_ref_, spot;
    const bool has_source = optionalAttributeAsString_(source_ref, attributes, n.source_file_ref.c_str());
    const String native_id = attributeAsString_(attributes, n.id.c_str());
    const bool has_spot = spectrum && optionalAttributeAsString_(spot, attributes, n.spot_id.c_str());
    optionalAttributeAsString_(processing_ref, attributes, n.data_processing_ref.c_str());

    current_default_length_ = static_cast<std::size_t>(length);
    // One generic lambda serves both item types, so spectra and chromatograms get their source
    // file, id and processing in the same way.
    auto fill = [&](auto& item) {
      if (has_source) item.setSourceFile(source_file_table_[source_ref]);
      item.setNativeID(native_id);
      item.setDataProcessing(sharedProcessing_(processing_ref));
    };
    if (spectrum)
    {
      // The old object was moved into the pool or left behind by a skip, so a fresh one is needed.
      // Otherwise values of the former spectrum could show up in this one.
      current_spectrum_ = SpectrumType();
      fill(current_spectrum_);
      if (has_spot) current_spectrum_.setMetaValue("maldi_spot_id", spot);
    }
    else
    {
      current_chromatogram_ = ChromatogramType();
      fill(current_chromatogram_);
    }
  }

  // Prepares for a list of spectra or chromatograms: the default processing, the space in the map,
  // the progress display and the flag that tells nested elements which kind is being read. The
  // default is cleared first so that one list's value does not carry over to the next.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startList_(const xercesc::Attributes& attributes, bool spectra)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    // Required, but some writers leave it out: then the items name no processing.
    default_processing_ref_.clear();
    if (!optionalAttributeAsString_(default_processing_ref_, attributes, n.default_data_processing_ref.c_str()))
      warning(LOAD, String("Required attribute 'defaultDataProcessingRef' not present in element '") +
                        (spectra ? "spectrumList" : "chromatogramList") + "'.");
    // With metadata only, the parse ends at the first list. What came before it has been read, and
    // the exception keeps the handler from going through the items.
    if (file_options_.getMetadataOnly())
      throw EndParsingSoftly(MzMLReading::kSource, __LINE__, "<unknown>");
    const int count = attributeAsInt_(attributes, n.count.c_str());
    std::error_code no_size;
    const std::uintmax_t file_bytes = std::filesystem::file_size(std::filesystem::path(file_.c_str()), no_size);
    // The announced count is only a hint and is passed on together with the file's size. The
    // error_code overload does not throw, and a size that cannot be read counts as 0.
    const std::size_t reserve = MzMLReading::listReserve(count, no_size ? 0 : file_bytes);
    if (spectra)
    {
      // reserve() takes a total and not an increase, so the spectra already in the map are added.
      target_map_->reserve(target_map_->size() + reserve);
      progress_logger_.startProgress(0, count, "loading spectra list");
    }
    else
    {
      target_map_->getChromatograms().reserve(target_map_->getChromatograms().size() + reserve);
      progress_logger_.startProgress(0, count, "loading chromatogram list");
    }
    reading_spectra_ = spectra;
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startMzML_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    spectra_seen_ = 0;
    chromatograms_seen_ = 0;

    using Version = VersionInfo::VersionDetails;
    static const Version minimum = Version::create("1.1.0");
    const String file_version = attributeAsString_(attributes, n.version.c_str());
    const Version current = Version::create(file_version);
    const Version parser = Version::create(version_);
    // This case is tested first, so a version that cannot be read gives a warning and is not
    // rejected as too old. Of the readable ones, "1.0.0" ends the load, and one above version_
    // only causes a warning.
    if (current == Version::EMPTY)
      warning(LOAD, "Invalid mzML version string '" + file_version + "'. Assuming mzML version " + version_ + "!");
    else if (current < minimum)
      fail_("Only mzML 1.1.0 or higher is supported! This file has version '" + file_version + "'.");
    else if (current > parser)
      warning(LOAD, "The mzML file version (" + file_version + ") is newer than the parser version (" + version_ +
                        "). This might lead to undefined behavior.");

    String text;
    if (optionalAttributeAsString_(text, attributes, n.accession.c_str())) target_map_->setIdentifier(text);
    if (optionalAttributeAsString_(text, attributes, n.id.c_str())) target_map_->setMetaValue("mzml_id", text);
  }

  // Copies the sample, instrument and source file that the run names from the tables into the map.
  // Their definitions must have been read completely by now, since later entries are not carried
  // over.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startRun_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    String text;
    // text is reused for each attribute below, so its content counts only inside the branch whose
    // read succeeded.
    if (optionalAttributeAsString_(text, attributes, n.sample_ref.c_str()))
      target_map_->setSample(sample_table_[text]);
    // Required, but some writers leave it out: then the run has no instrument description.
    if (optionalAttributeAsString_(text, attributes, n.default_instrument_ref.c_str()))
      target_map_->setInstrument(instrument_table_[text]);
    else
      warning(LOAD, "Required attribute 'defaultInstrumentConfigurationRef' not present in element 'run'.");
    if (optionalAttributeAsString_(text, attributes, n.start_time_stamp.c_str()))
      target_map_->setDateTime(asDateTime_(text));
    if (optionalAttributeAsString_(text, attributes, n.default_source_file_ref.c_str()))
      target_map_->getSourceFiles().push_back(source_file_table_[text]);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startProcessingMethod_(const xercesc::Attributes& attributes)
  {
    DataProcessing processing;
    try
    {
      // A missing softwareRef raises a ParseError, which is caught here and only logged. The step
      // is then still recorded, but without software.
      processing.setSoftware(software_table_[attributeAsString_(attributes, MzMLReading::names().software_ref.c_str())]);
    }
    catch (const Exception::ParseError&)
    {
      Log_error << "Warning: Parsing error, \"processingMethod\" is missing the required attribute \"softwareRef\".\n"
                << "The software tool which generated this mzML should be fixed. Please notify the maintainers."
                << '\n';
    }
    // Steps gather under the id of the enclosing dataProcessing, so one with two processingMethod
    // elements ends up as a list of two.
    processing_table_[current_ref_id_].push_back(std::move(processing));
    // The cached lists were built from the table before this step was added. Dropping them makes
    // sharedProcessing_ build them anew with the step included.
    shared_processing_.clear();
  }

  // Builds the list for a reference at its first use and returns the cached one afterwards. An
  // unknown reference gives an empty list. The result refers into the cache, so it must not be
  // held across a clear of shared_processing_.
  template <typename PeakMapT>
  const DataProcessingList& MzMLHandler<PeakMapT>::sharedProcessing_(const String& ref)
  {
    auto found = shared_processing_.find(ref);
    if (found == shared_processing_.end())
      found = shared_processing_.emplace(ref, DataProcessingList(processing_table_[ref])).first;
    return found->second;
  }

  // Opens a precursor on the current item: a spectrum gets one more, a chromatogram has its single
  // one replaced. The pointer lets the attributes below be stored the same way for both.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::startPrecursor_(const xercesc::Attributes& attributes)
  {
    const MzMLReading::Names& n = MzMLReading::names();
    Precursor* target = nullptr;
    // The pointer into the list holds only until the list grows again, so it is not kept beyond
    // this method.
    if (reading_spectra_)
      target = &current_spectrum_.getPrecursors().emplace_back();
    else
    {
      current_chromatogram_.setPrecursor(Precursor());
      target = &current_chromatogram_.getPrecursor();
    }
    String text;
    if (optionalAttributeAsString_(text, attributes, n.source_file_ref.c_str()))
    {
      const SourceFile& file = source_file_table_[text];
      target->setMetaValue("source_file_name", file.getNameOfFile());
      target->setMetaValue("source_file_path", file.getPathToFile());
    }
    if (optionalAttributeAsString_(text, attributes, n.external_spectrum_id.c_str()))
      target->setMetaValue("external_spectrum_id", text);
    // Starts the count anew for each precursor, so its first selectedIon brings the counter to 1
    // and a second one to 2.
    selected_ion_counter_ = 0;
  }

  // Closes the element and, for a finished item, list or file, passes on what was gathered. Names
  // are compared in the parser's own UTF-16 form, which saves converting the tag at each end
  // event.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endElement_(int /*element*/, const XMLCh* qname)
  {
    static const std::u16string kSpectrum = StringManager::fromASCII("spectrum");
    static const std::u16string kChromatogram = StringManager::fromASCII("chromatogram");
    static const std::u16string kSpectrumList = StringManager::fromASCII("spectrumList");
    static const std::u16string kChromatogramList = StringManager::fromASCII("chromatogramList");
    static const std::u16string kMzML = StringManager::fromASCII("mzML");

    // Happens for skipped elements as well, to match the push in startElement_.
    if (!open_tags_.empty()) open_tags_.pop_back();
    const std::u16string_view tag(qname);
    if (tag == kSpectrum)
      endSpectrum_();
    else if (tag == kChromatogram)
      endChromatogram_();
    else if (tag == kSpectrumList || tag == kChromatogramList)
    {
      reading_spectra_ = false;
      progress_logger_.endProgress();
    }
    else if (tag == kMzML)
    {
      // The tables can go before the pools are flushed: pending items took their references when
      // they were started, and the fill reads only their own arrays and the options.
      param_groups_.clear();
      source_file_table_.clear();
      sample_table_.clear();
      software_table_.clear();
      instrument_table_.clear();
      processing_table_.clear();
      shared_processing_.clear();
      current_ref_id_.clear();
      // The flush starts the last block and the next call waits for it; without that call the
      // block would not reach the map. With a pool size of 100 and 250 spectra, the last 50 are
      // started and delivered here.
      flushSpectrumPool_();
      finishSpectrumFill_();
      flushChromatogramPool_();
    }
    sm_.clear();
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endSpectrum_()
  {
    // A fallback for spectra without a scan time: the meta value gives the retention time instead.
    // This has to happen before the spectrum is moved into the pool below.
    if (!scan_time_seen_ && current_spectrum_.metaValueExists("elution time (seconds)"))
    {
      // A userParam of that name may hold text; only a number gives the RT.
      const DataValue& elution = current_spectrum_.getMetaValue("elution time (seconds)");
      if (elution.valueType() == DataValue::DOUBLE_VALUE || elution.valueType() == DataValue::INT_VALUE)
        current_spectrum_.setRT(static_cast<double>(elution));
      else
        warning(LOAD, "The elution time of spectrum '" + current_spectrum_.getNativeID() + "' is not a number: '" +
                          elution.toString() + "'.");
    }
    if (!skip_current_spectrum_)
    {
      // The pool takes over the spectrum, the length announced for it and its undecoded arrays, so
      // the current members are free for the next one. The index counts skipped spectra too and so
      // gives the place in the file for error messages.
      PendingSpectrum& pending = spectrum_pool_.emplace_back();
      pending.default_array_length = current_default_length_;
      pending.index = spectra_seen_;
      pending.spectrum = std::move(current_spectrum_);
      if (file_options_.getFillData()) pending.data = std::move(binary_arrays_);
      // Flushing at the limit bounds how many undecoded spectra wait in memory. A limit of 0 or 1
      // flushes after each spectrum.
      if (spectrum_pool_.size() >= file_options_.getMaxDataPoolSize()) flushSpectrumPool_();
    }
    // With size only, this raises the skip flag: the content of the following spectra is ignored,
    // and their ends merely raise the count.
    skip_current_spectrum_ = file_options_.getSizeOnly();
    scan_time_seen_ = false;
    ++spectra_seen_;
    progress_logger_.setProgress(spectra_seen_);
    // Also needed when the arrays were not moved, as with skipped items or without peak data,
    // since they would otherwise be joined to the next item. After a move it gives the vector a
    // definite empty state.
    binary_arrays_.clear();
    current_default_length_ = 0;
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::endChromatogram_()
  {
    // While a spectrum skip is pending (size only), the chromatogram's start was ignored too.
    if (!skip_current_chromatogram_ && !skip_current_spectrum_)
    {
      // The same handover as for spectra, with a pool and a counter of its own. A full pool is
      // decoded within the flush, so the parse waits for it.
      PendingChromatogram& pending = chromatogram_pool_.emplace_back();
      pending.default_array_length = current_default_length_;
      pending.index = chromatograms_seen_;
      pending.chromatogram = std::move(current_chromatogram_);
      if (file_options_.getFillData()) pending.data = std::move(binary_arrays_);
      if (chromatogram_pool_.size() >= file_options_.getMaxDataPoolSize()) flushChromatogramPool_();
    }
    skip_current_chromatogram_ = file_options_.getSizeOnly();
    ++chromatograms_seen_;
    progress_logger_.setProgress(chromatograms_seen_);
    binary_arrays_.clear();
    current_default_length_ = 0;
  }

  // The parser may deliver one text in several pieces, so base64 is appended piece by piece and
  // decoded only when the pool is filled.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::characters(const XMLCh* chars, const XMLSize_t length)
  {
    // Skipped items have no array record of their own, so their text must not be added to one.
    if (skip_current_spectrum_ || skip_current_chromatogram_) return;
    if (open_tags_.empty()) return;
    const String& tag = open_tags_.back();
    if (tag == "binary")
    {
      // Text of a "binary" outside any binaryDataArray has no record to go to: dropped.
      if (!binary_arrays_.empty()) StringManager::appendASCII(chars, length, binary_arrays_.back().base64);
      return;
    }
    // These elements belong to the index around the mzML content. Their text is expected but not
    // used, so it is dropped without a warning.
    if (tag == "offset" || tag == "indexListOffset" || tag == "fileChecksum") return;
    if (MzMLReading::isWhiteSpace(chars, length)) return; // the indentation between elements
    String text = StringManager::convert(chars, length);
    text.trim();
    // Any other text is reported and then dropped, so unexpected content does not stop the load.
    if (!text.empty()) warning(LOAD, "Unhandled character content in tag '" + tag + "': " + text);
  }
}
