/*
 * Writes spectra and chromatograms as mzML elements, in document order, through an XMLWriter.
 * emitSpectrum_ and emitChromatogram_ drive the work: they note where their element begins, write
 * its attributes and terms, hand precursors and products to shared writers, and leave the encoded
 * arrays to writeDataArrayList_. The noted offsets collect in two member lists, one for either
 * kind of element, so their order is the order of the calls. Attributes have to be added before
 * open() ends the start tag, and endAt takes the depth of the matching startAt.
 */
#pragma once
// MzMLHandler writing: spectra, scans, precursors, products and chromatograms.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Spectra and chromatograms

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSpectrum_(XMLWriter& xml, const SpectrumType& spectrum, std::size_t index,
                                            const MzMLValidator& validator, bool renumber_ids,
                                            const ProcessingLists& processing_lists, const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // The same id goes into the offset list and the id attribute, so an index entry and its
    // element agree. With renumbering, the spectrum at index 3 becomes "spectrum=3" and its native
    // id is not written here.
    const String id =
        renumber_ids ? "spectrum=" + String(static_cast<unsigned long long>(index)) : spectrum.getNativeID();
    // Has to run before the start tag is written. The 3 steps over the indentation of depth 3, so
    // at position 1000 the entry is 1003, where the tag itself begins. Changing the depth below
    // means changing this number too.
    spectrum_index_offsets_.emplace_back(id, static_cast<long>(xml.position()) + 3);

    xml.startAt(3, "spectrum").attribute("id", id).attribute("index", index).attribute("defaultArrayLength",
                                                                                     spectrum.size());
    // A source file equal to a default-constructed one counts as not set and gets no reference.
    if (spectrum.getSourceFile() != SourceFile())
    {
      xml.attribute("sourceFileRef", "sf_sp_" + String(static_cast<unsigned long long>(index)));
    }
    // Spectrum 0 names dp_sp_0 without a search, so the lists passed in have to begin with its
    // processing.
    if (index == 0)
    {
      xml.attribute("dataProcessingRef", "dp_sp_0");
    }
    else if (processing_lists.empty() || spectrum.getDataProcessing() != processing_lists.front())
    {
      // The position in the lists becomes the number in the id: with lists A, B, C, a spectrum
      // processed by C refers to dp_sp_2, while one processed by A skips this branch and writes no
      // reference. With no lists, find returns the end, which is also the beginning, and the
      // result is dp_sp_0, the id processingEntries supplies for that case.
      auto found = std::find(processing_lists.begin(), processing_lists.end(), spectrum.getDataProcessing());
      xml.attribute("dataProcessingRef", "dp_sp_" + String(static_cast<long long>(found - processing_lists.begin())));
    }
    xml.open();

    const auto* type = MzMLEnumTerms::findValue(MzMLEnumTerms::spectrum_types, spectrum.getType());
    // The table needs a row for UNKNOWN, because the result of this second lookup is dereferenced
    // unchecked.
    if (type == nullptr) type = MzMLEnumTerms::findValue(MzMLEnumTerms::spectrum_types, SpectrumSettings::UNKNOWN);
    term(xml, 4, type->accession, type->name);
    // Level 0 stands for no level and is left out.
    if (spectrum.getMSLevel() != 0) term(xml, 4, "MS:1000511", "ms level", spectrum.getMSLevel());
    const InstrumentSettings& settings = spectrum.getInstrumentSettings();
    if (settings.getZoomScan()) term(xml, 4, "MS:1000497", "zoom scan");
    const auto* mode = MzMLEnumTerms::findValue(MzMLEnumTerms::scan_modes, settings.getScanMode());
    if (mode == nullptr) mode = &MzMLEnumTerms::scan_modes[0];
    // The row's position in scan_modes picks the depth: rows 0 to 5 use 4, row 6 and later use 3.
    // Reordering the table therefore changes the output, and so does a new first row, which is the
    // fallback for a mode without a row.
    term(xml, mode - MzMLEnumTerms::scan_modes < 6 ? 4 : 3, mode->accession, mode->name);
    if (settings.getPolarity() == IonSource::POSITIVE) term(xml, 4, "MS:1000130", "positive scan");
    if (settings.getPolarity() == IonSource::NEGATIVE) term(xml, 4, "MS:1000129", "negative scan");
    emitMetaParams_(xml, spectrum, 4, "/mzML/run/spectrumList/spectrum/cvParam/@accession", validator);

    // The mzML schema fixes the order of these children: scan list, precursors, products, then
    // data arrays.
    emitScanList_(xml, spectrum, validator);

    // An empty list is left out altogether, not written with a count of 0; products are handled
    // alike.
    if (!spectrum.getPrecursors().empty())
    {
      xml.startAt(3, "precursorList").attribute("count", spectrum.getPrecursors().size()).open();
      for (const Precursor& precursor : spectrum.getPrecursors()) emitPrecursor_(xml, precursor, validator);
      xml.endAt(3);
    }
    if (!spectrum.getProducts().empty())
    {
      xml.startAt(4, "productList").attribute("count", spectrum.getProducts().size()).open();
      for (const Product& product : spectrum.getProducts()) emitProduct_(xml, product, validator);
      xml.endAt(4);
    }
    if (!spectrum.empty()) writeDataArrayList_(xml, spectrum, index, validator, encoded, "sp");
    xml.endAt(3);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanList_(XMLWriter& xml, const SpectrumType& spectrum,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const AcquisitionInfo& acquisitions = spectrum.getAcquisitionInfo();
    // At least one scan is written: without acquisitions the count is 1, matching the substitute
    // scan after the loop.
    xml.startAt(4, "scanList").attribute("count", std::max<std::size_t>(acquisitions.size(), 1)).open();
    ControlledVocabulary::CVTerm combination = findChildTermByName_("MS:1000570", acquisitions.getMethodOfCombination());
    // An empty id means the lookup found no term for the method of combination.
    if (!combination.id.empty())
    {
      foundTerm(xml, 5, combination);
    }
    else
    {
      term(xml, 5, "MS:1000795", "no combination");
    }
    emitMetaParams_(xml, acquisitions, 5, "/mzML/run/spectrumList/spectrum/scanList/cvParam/@accession", validator);

    for (std::size_t i = 0; i < acquisitions.size(); ++i)
    {
      const Acquisition& acquisition = acquisitions[i];
      xml.startAt(5, "scan");
      // Without an identifier the tag keeps a blank before ">".
      if (acquisition.getIdentifier().empty())
      {
        xml.open(Close::spaced);
      }
      else
      {
        xml.attribute("externalSpectrumID", acquisition.getIdentifier()).open();
      }
      // Retention time and scan windows belong to the spectrum, not to an acquisition, so with
      // three acquisitions the first scan carries them and the other two do not.
      if (i == 0) term(xml, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitMetaParams_(xml, acquisition, 6, "/mzML/run/spectrumList/spectrum/scanList/scan/cvParam/@accession",
                      validator);
      if (i == 0) emitScanWindows_(xml, spectrum, validator);
      xml.endAt(5);
    }
    // Keeps the retention time and scan windows of a spectrum that has no acquisitions to attach
    // them to.
    if (acquisitions.empty())
    {
      xml.startAt(5, "scan").open();
      term(xml, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitScanWindows_(xml, spectrum, validator);
      xml.endAt(5);
    }
    xml.endAt(4);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanWindows_(XMLWriter& xml, const SpectrumType& spectrum,
                                               const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& windows = spectrum.getInstrumentSettings().getScanWindows();
    // Returning before the start tag avoids an empty scanWindowList.
    if (windows.empty()) return;
    xml.startAt(6, "scanWindowList").attribute("count", windows.size()).open();
    for (const ScanWindow& window : windows)
    {
      xml.startAt(7, "scanWindow").open();
      term(xml, 8, "MS:1000501", "scan window lower limit", window.begin, unit_mz);
      term(xml, 8, "MS:1000500", "scan window upper limit", window.end, unit_mz);
      emitMetaParams_(xml, window, 8,
                      "/mzML/run/spectrumList/spectrum/scanList/scan/scanWindowList/scanWindow/cvParam/@accession",
                      validator);
      xml.endAt(7);
    }
    xml.endAt(6);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitChromatogram_(XMLWriter& xml, const ChromatogramType& chromatogram,
                                                std::size_t index, const MzMLValidator& validator,
                                                const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // Like the spectrum offset, but the element is preceded by six blanks, so position 2000 gives
    // 2006. The number has to equal the length of the string passed to startAfter.
    chromatogram_index_offsets_.emplace_back(chromatogram.getNativeID(), static_cast<long>(xml.position()) + 6);
    xml.startAfter("      ", "chromatogram")
        .attribute("id", chromatogram.getNativeID())
        .attribute("index", index)
        .attribute("defaultArrayLength", chromatogram.size())
        .open();
    // A type without a table row writes no term here, unlike a spectrum type, which falls back to
    // UNKNOWN.
    codeTerm(xml, 6, MzMLEnumTerms::chromatogram_types, chromatogram.getChromatogramType());
    emitMetaParams_(xml, chromatogram, 4, "/mzML/run/chromatogramList/chromatogram/cvParam/@accession", validator);
    // A chromatogram holds one precursor and one product, and both are written even if they were
    // left at their defaults.
    emitPrecursor_(xml, chromatogram.getPrecursor(), validator);
    emitProduct_(xml, chromatogram.getProduct(), validator);
    writeDataArrayList_(xml, chromatogram, index, validator, encoded, "ch");
    xml.endAt(3);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPrecursor_(XMLWriter& xml, const Precursor& precursor,
                                             const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(5, "precursor").open();
    xml.startAt(6, "isolationWindow").open();
    // These terms are written at a fixed depth of 7, so the enclosing isolationWindow has to stay
    // at 6.
    isolationWindowTerms(xml, precursor.getMZ(), precursor.getIsolationWindowLowerOffset(),
                         precursor.getIsolationWindowUpperOffset());
    xml.endAt(6);

    // The count is fixed because a Precursor yields one ion; its m/z is also the isolation target
    // above. Further possible charges become repeated terms inside that ion, not more ions.
    xml.startAt(6, "selectedIonList").attribute("count", 1).open();
    xml.startAt(7, "selectedIon").open();
    term(xml, 8, "MS:1000744", "selected ion m/z", precursor.getMZ(), unit_mz);
    term(xml, 8, "MS:1000041", "charge state", precursor.getCharge());
    term(xml, 8, "MS:1000042", "peak intensity", precursor.getIntensity(),
         Unit{"MS:1000132", "percent of base peak", "MS"});
    for (int charge : precursor.getPossibleChargeStates()) term(xml, 8, "MS:1000633", "possible charge state", charge);
    xml.endAt(7);
    xml.endAt(6);

    xml.startAt(6, "activation").open();
    // A NaN energy compares unequal to 0 and is written.
    if (precursor.getActivationEnergy() != 0.0)
    {
      term(xml, 7, "MS:1000509", "activation energy", precursor.getActivationEnergy(),
           Unit{"UO:0000266", "electronvolt", "UO"});
    }
    const auto& methods = precursor.getActivationMethods();
    // Walking the table instead of the set makes the output follow table order. READ_ONLY rows are
    // passed over, so a method with one such row and one other row is written once.
    for (const auto& row : MzMLEnumTerms::activation_methods)
    {
      if (row.use != MzMLEnumTerms::READ_ONLY && methods.count(row.value) > 0) term(xml, 7, row.accession, row.name);
    }
    // Gives the activation element a general term when no method is known.
    if (methods.empty()) term(xml, 7, "MS:1000044", "dissociation method");
    emitMetaParams_(xml, precursor, 6,
                    "/mzML/run/spectrumList/spectrum/precursorList/precursor/activation/cvParam/@accession", validator);
    xml.endAt(6);
    xml.endAt(5);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProduct_(XMLWriter& xml, const Product& product, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(5, "product").open();
    xml.startAt(6, "isolationWindow").open();
    isolationWindowTerms(xml, product.getMZ(), product.getIsolationWindowLowerOffset(),
                         product.getIsolationWindowUpperOffset());
    // Meta values of a product go inside its isolation window, so this call has to come before the
    // window is closed; those of a precursor go into its activation element.
    emitMetaParams_(xml, product, 7,
                    "/mzML/run/spectrumList/spectrum/productList/product/isolationWindow/cvParam/@accession", validator);
    xml.endAt(6);
    xml.endAt(5);
  }
}
