/*
 * Writes spectra and chromatograms as mzML elements in one forward pass over the stream.
 * emitSpectrum_ writes the spectrum's own terms, then its scan list, precursors, products and data
 * arrays; emitChromatogram_ uses the same precursor and product writers for its single precursor
 * and product. Both append the element's id and stream position to an offset list of the handler
 * before the start tag goes out, so the lists follow the order of the calls. Encoded arrays come
 * in from the caller and are handed on to writeDataArrayList_.
 */
#pragma once
// MzMLHandler writing: spectra, scans, precursors, products and chromatograms.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Spectra and chromatograms

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSpectrum_(std::ostream& os, const SpectrumType& spectrum, std::size_t index,
                                            const MzMLValidator& validator, bool renumber_ids,
                                            const ProcessingLists& processing_lists, const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // With renumbering the id comes from the position, so index 7 gives "spectrum=7" and the
    // native ID is not used.
    const String id =
        renumber_ids ? "spectrum=" + String(static_cast<unsigned long long>(index)) : spectrum.getNativeID();
    // The position must be read before any part of this element is written. The added 3 goes with
    // the indent at depth 3 in front of the tag, so the two have to change together. The id is
    // stored unescaped, unlike in the tag.
    spectrum_index_offsets_.emplace_back(id, static_cast<long>(os.tellp()) + 3);

    os << indent(3) << "<spectrum id=\"" << writeXMLEscape(id) << "\" index=\"" << index << "\" defaultArrayLength=\""
       << spectrum.size() << "\"";
    // Only a source file that differs from a default-constructed one is referenced. The id uses
    // the spectrum's index, so the matching sourceFile element must be written as sf_sp_ with the
    // same index.
    if (spectrum.getSourceFile() != SourceFile())
    {
      os << " sourceFileRef=\"sf_sp_" << index << "\"";
    }
    // The first spectrum names dp_sp_0 outright. Later ones name a list only if their processing
    // differs from the first list, and otherwise leave the attribute out.
    if (index == 0)
    {
      os << " dataProcessingRef=\"dp_sp_0\"";
    }
    else if (processing_lists.empty() || spectrum.getDataProcessing() != processing_lists.front())
    {
      // The position in processing_lists is the number in the id: a match at position 2 gives
      // "dp_sp_2". The dataProcessing elements must therefore be numbered in the same order.
      auto found = std::find(processing_lists.begin(), processing_lists.end(), spectrum.getDataProcessing());
      os << " dataProcessingRef=\"dp_sp_" << (found - processing_lists.begin()) << "\"";
    }
    os << ">\n";

    const auto* type = MzMLEnumTerms::findValue(MzMLEnumTerms::spectrum_types, spectrum.getType());
    // A type without a row is written as UNKNOWN. The pointer is used without another test, so the
    // table must keep a row for UNKNOWN.
    if (type == nullptr) type = MzMLEnumTerms::findValue(MzMLEnumTerms::spectrum_types, SpectrumSettings::UNKNOWN);
    term(os, 4, type->accession, type->name);
    // Level 0 counts as not set and writes no term.
    if (spectrum.getMSLevel() != 0) term(os, 4, "MS:1000511", "ms level", spectrum.getMSLevel());
    const InstrumentSettings& settings = spectrum.getInstrumentSettings();
    if (settings.getZoomScan()) term(os, 4, "MS:1000497", "zoom scan");
    const auto* mode = MzMLEnumTerms::findValue(MzMLEnumTerms::scan_modes, settings.getScanMode());
    // A scan mode without a row takes the first row of the table, so which row stands first
    // matters.
    if (mode == nullptr) mode = &MzMLEnumTerms::scan_modes[0];
    // The pointer difference is the row's position in scan_modes, which works because mode always
    // points into that table. Row 5 is written at depth 4 and row 6 at depth 3, so reordering the
    // table changes the depth.
    term(os, mode - MzMLEnumTerms::scan_modes < 6 ? 4 : 3, mode->accession, mode->name);
    if (settings.getPolarity() == IonSource::POSITIVE) term(os, 4, "MS:1000130", "positive scan");
    if (settings.getPolarity() == IonSource::NEGATIVE) term(os, 4, "MS:1000129", "negative scan");
    // Follows the fixed terms, since the userParams it may write have to come after all cvParams
    // of the spectrum.
    emitMetaParams_(os, spectrum, 4, "/mzML/run/spectrumList/spectrum/cvParam/@accession", validator);

    emitScanList_(os, spectrum, validator);

    if (!spectrum.getPrecursors().empty())
    {
      os << indent(3) << "<precursorList count=\"" << spectrum.getPrecursors().size() << "\">\n";
      for (const Precursor& precursor : spectrum.getPrecursors()) emitPrecursor_(os, precursor, validator);
      os << indent(3) << "</precursorList>\n";
    }
    if (!spectrum.getProducts().empty())
    {
      os << indent(4) << "<productList count=\"" << spectrum.getProducts().size() << "\">\n";
      for (const Product& product : spectrum.getProducts()) emitProduct_(os, product, validator);
      os << indent(4) << "</productList>\n";
    }
    // A spectrum without peaks gets no array list at all, and its defaultArrayLength is 0.
    if (!spectrum.empty()) writeDataArrayList_(os, spectrum, index, validator, encoded, "sp");
    os << indent(3) << "</spectrum>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanList_(std::ostream& os, const SpectrumType& spectrum,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const AcquisitionInfo& acquisitions = spectrum.getAcquisitionInfo();
    // The count is at least 1 because a spectrum without acquisitions still gets one scan below: 0
    // acquisitions give count 1, and 3 give count 3.
    os << indent(4) << "<scanList count=\"" << std::max<std::size_t>(acquisitions.size(), 1) << "\">\n";
    // An empty or unknown method finds no term and is written as "no combination".
    ControlledVocabulary::CVTerm combination = findChildTermByName_("MS:1000570", acquisitions.getMethodOfCombination());
    if (!combination.id.empty())
    {
      foundTerm(os, 5, combination);
    }
    else
    {
      term(os, 5, "MS:1000795", "no combination");
    }
    emitMetaParams_(os, acquisitions, 5, "/mzML/run/spectrumList/spectrum/scanList/cvParam/@accession", validator);

    for (std::size_t i = 0; i < acquisitions.size(); ++i)
    {
      const Acquisition& acquisition = acquisitions[i];
      os << indent(5) << "<scan ";
      if (!acquisition.getIdentifier().empty())
      {
        os << "externalSpectrumID=\"" << writeXMLEscape(acquisition.getIdentifier()) << "\"";
      }
      os << ">\n";
      // Retention time and scan windows belong to the spectrum, not to one acquisition, so only
      // the first scan carries them. Writing them in each scan would repeat the same values.
      if (i == 0) term(os, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitMetaParams_(os, acquisition, 6, "/mzML/run/spectrumList/spectrum/scanList/scan/cvParam/@accession",
                      validator);
      if (i == 0) emitScanWindows_(os, spectrum, validator);
      os << indent(5) << "</scan>\n";
    }
    // This scan stands in for the missing acquisitions and makes the count of 1 true; without it
    // the retention time and the scan windows would be lost.
    if (acquisitions.empty())
    {
      os << indent(5) << "<scan>\n";
      term(os, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitScanWindows_(os, spectrum, validator);
      os << indent(5) << "</scan>\n";
    }
    os << indent(4) << "</scanList>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanWindows_(std::ostream& os, const SpectrumType& spectrum,
                                               const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& windows = spectrum.getInstrumentSettings().getScanWindows();
    // Leaves out the whole list, so no scanWindowList with a count of 0 is written.
    if (windows.empty()) return;
    os << indent(6) << "<scanWindowList count=\"" << windows.size() << "\">\n";
    for (const ScanWindow& window : windows)
    {
      os << indent(7) << "<scanWindow>\n";
      term(os, 8, "MS:1000501", "scan window lower limit", window.begin, unit_mz);
      term(os, 8, "MS:1000500", "scan window upper limit", window.end, unit_mz);
      emitMetaParams_(os, window, 8,
                      "/mzML/run/spectrumList/spectrum/scanList/scan/scanWindowList/scanWindow/cvParam/@accession",
                      validator);
      os << indent(7) << "</scanWindow>\n";
    }
    os << indent(6) << "</scanWindowList>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitChromatogram_(std::ostream& os, const ChromatogramType& chromatogram,
                                                std::size_t index, const MzMLValidator& validator,
                                                const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // The 6 is the number of spaces in the literal that starts the tag: at stream position 1000
    // the element's "<" stands at 1006. Changing that indent, or writing anything before this
    // line, would make the stored offset wrong.
    chromatogram_index_offsets_.emplace_back(chromatogram.getNativeID(), static_cast<long>(os.tellp()) + 6);
    os << "      <chromatogram id=\"" << writeXMLEscape(chromatogram.getNativeID()) << "\" index=\"" << index
       << "\" defaultArrayLength=\"" << chromatogram.size() << "\">\n";
    codeTerm(os, 6, MzMLEnumTerms::chromatogram_types, chromatogram.getChromatogramType());
    emitMetaParams_(os, chromatogram, 4, "/mzML/run/chromatogramList/chromatogram/cvParam/@accession", validator);
    // A chromatogram has one precursor and one product, so they are written without the list
    // elements that emitSpectrum_ puts around them, and even if they hold default values.
    emitPrecursor_(os, chromatogram.getPrecursor(), validator);
    emitProduct_(os, chromatogram.getProduct(), validator);
    // Unlike in emitSpectrum_, the array list is written for an empty chromatogram too. The "ch"
    // tells its arrays apart from those of spectra, which pass "sp".
    writeDataArrayList_(os, chromatogram, index, validator, encoded, "ch");
    os << indent(3) << "</chromatogram>\n";
  }

  // Spreads one Precursor over three elements: isolation window, selected ion and activation. It
  // serves spectra and chromatograms alike, and its meta values are checked against the spectrum
  // path in both cases.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPrecursor_(std::ostream& os, const Precursor& precursor,
                                             const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(5) << "<precursor>\n";
    os << indent(6) << "<isolationWindow>\n";
    // The same m/z is used twice, here as the centre of the isolation window and below as the
    // selected ion. The two offsets are distances from this target, not m/z limits: target 500
    // with offsets 1 and 2 covers 499 to 502.
    term(os, 7, "MS:1000827", "isolation window target m/z", precursor.getMZ(), unit_mz);
    term(os, 7, "MS:1000828", "isolation window lower offset", precursor.getIsolationWindowLowerOffset(), unit_mz);
    term(os, 7, "MS:1000829", "isolation window upper offset", precursor.getIsolationWindowUpperOffset(), unit_mz);
    os << indent(6) << "</isolationWindow>\n";

    // The count is fixed at 1 because a Precursor describes a single ion; its possible charge
    // states become repeated terms inside that ion.
    os << indent(6) << "<selectedIonList count=\"1\">\n";
    os << indent(7) << "<selectedIon>\n";
    term(os, 8, "MS:1000744", "selected ion m/z", precursor.getMZ(), unit_mz);
    term(os, 8, "MS:1000041", "charge state", precursor.getCharge());
    term(os, 8, "MS:1000042", "peak intensity", precursor.getIntensity(), Unit{"MS:1000132", "percent of base peak", "MS"});
    for (int charge : precursor.getPossibleChargeStates()) term(os, 8, "MS:1000633", "possible charge state", charge);
    os << indent(7) << "</selectedIon>\n";
    os << indent(6) << "</selectedIonList>\n";

    os << indent(6) << "<activation>\n";
    // A NaN energy compares unequal to 0 and is written.
    if (precursor.getActivationEnergy() != 0.0)
    {
      term(os, 7, "MS:1000509", "activation energy", precursor.getActivationEnergy(),
           Unit{"UO:0000266", "electronvolt", "UO"});
    }
    const auto& methods = precursor.getActivationMethods();
    // Several methods may be set, and each gets its own term, in table order. READ_ONLY rows are
    // skipped, as in emitProcessing_.
    for (const auto& row : MzMLEnumTerms::activation_methods)
    {
      if (row.use != MzMLEnumTerms::READ_ONLY && methods.count(row.value) > 0) term(os, 7, row.accession, row.name);
    }
    // Depends on the set being empty, not on whether a row was written above.
    if (methods.empty()) term(os, 7, "MS:1000044", "dissociation method");
    // The precursor's meta values are placed in the activation element, so it must still be open
    // here, with the activation terms already written.
    emitMetaParams_(os, precursor, 6,
                    "/mzML/run/spectrumList/spectrum/precursorList/precursor/activation/cvParam/@accession", validator);
    os << indent(6) << "</activation>\n";
    os << indent(5) << "</precursor>\n";
  }

  // Writes only an isolation window, since a product has no selected ion or activation here. Its
  // meta values therefore go inside that window, after the three fixed terms.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProduct_(std::ostream& os, const Product& product, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(5) << "<product>\n";
    os << indent(6) << "<isolationWindow>\n";
    term(os, 7, "MS:1000827", "isolation window target m/z", product.getMZ(), unit_mz);
    term(os, 7, "MS:1000828", "isolation window lower offset", product.getIsolationWindowLowerOffset(), unit_mz);
    term(os, 7, "MS:1000829", "isolation window upper offset", product.getIsolationWindowUpperOffset(), unit_mz);
    emitMetaParams_(os, product, 7,
                    "/mzML/run/spectrumList/spectrum/productList/product/isolationWindow/cvParam/@accession", validator);
    os << indent(6) << "</isolationWindow>\n";
    os << indent(5) << "</product>\n";
  }
}
