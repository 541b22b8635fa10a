/*
 * Checks the parameters of a spectrum, chromatogram or other element and writes them into the
 * object being built. applyCVParam_ has checkCVTerm_ test the term against the vocabulary and
 * convert its value, then chooses a handler by the enclosing tag. The handlers write to shared
 * state such as current_spectrum_, current_chromatogram_ and the last entry of binary_arrays_, so
 * the element must have been opened there first. Level and time terms can also mark the spectrum
 * to be skipped. A userParam takes a shorter path: applyUserParam_ converts it by its declared
 * type and stores it on the object that userParamTarget_ finds.
 */
#pragma once
// MzMLHandler reading: cvParams of spectra, scans, arrays, precursors and chromatograms, and userParams.

#include "MzMLReadingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ cvParam

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::warnUnhandledCV_(const String& accession, const String& parent_tag) const
  {
    warning(LOAD, "Unhandled cvParam '" + accession + "' in tag '" + parent_tag + "'.");
  }

  // Reports a term whose owner does not exist. Callers return or do nothing more afterwards, so
  // the term is lost but loading goes on.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::warnMissingTarget_(const String& tag, const String& what) const
  {
    warning(LOAD, "A '" + tag + "' element outside " + what + " is skipped.");
  }

  // Decides whether a term may be applied: true lets applyCVParam_ go on, false drops the term
  // after a warning. An obsolete term or a wrong name gives a warning but no rejection. On success
  // typed holds the value in the vocabulary's type, so "12" becomes the integer 12 for an integer
  // term and stays text for a string term.
  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::checkCVTerm_(const String& parent_tag, const String& accession, const String& name,
                                           const String& value, DataValue& typed)
  {
    // Text is the starting point, so the accepting paths that do no conversion still leave a
    // usable value in typed.
    typed = DataValue(value);
    // This test must come before getTerm below, which needs a known accession. Samples are let
    // through because applySampleTerm_ recognises some foreign terms by prefix alone, such as
    // those starting with "GO:" or "BTO:". For them the name and type checks are skipped.
    if (!vocabulary_.exists(accession))
    {
      if (parent_tag == "sample") return true;
      warning(LOAD, "Unknown cvParam '" + accession + "' in tag '" + parent_tag + "'.");
      return false;
    }
    const ControlledVocabulary::CVTerm& term = vocabulary_.getTerm(accession);
    if (term.obsolete)
      warning(LOAD, "Obsolete CV term '" + accession + " - " + term.name + "' used in tag '" + parent_tag + "'.");
    // The views refer to name and term.name without copying, which is fine as both outlive them.
    // Strings are built just for the warning.
    const std::string_view given_name = MzMLReading::trimmedView(name), cv_name = MzMLReading::trimmedView(term.name);
    if (given_name != cv_name)
      warning(LOAD, "Name of CV term not correct: '" + term.id + " - " + String(given_name) + "' should be '" +
                        String(cv_name) + "'");

    using Type = ControlledVocabulary::CVTerm;
    // Built only for a warning: most terms pass.
    auto prefix = [&] {
      return "The CV term '" + accession + " - " + term.name + "' used in tag '" + parent_tag + "'";
    };
    const int type = term.xref_type;
    // Empty values are settled here, so the cases below can count on having text to parse. An
    // empty value is normal for a term that takes none and is allowed for a string term. For the
    // other types it rejects the term, apart from the array case below.
    if (value.empty())
    {
      if (type == Type::XSD_STRING || type == Type::NONE) return true;
      // An array-kind term names its array; its value type is that of the array's values.
      if (parent_tag == "binaryDataArray" && vocabulary_.isChildOf(accession, "MS:1000513")) return true;
      warning(LOAD, prefix() + " should have a numerical value. The value is '" + value + "'.");
      return false;
    }
    switch (type)
    {
    case Type::XSD_STRING:
      return true;
    // The integer kinds share one parse. A failed conversion is caught and turned into a warning
    // and false, so one malformed number costs that term and does not abort the load.
    case Type::XSD_INTEGER:
    case Type::XSD_NEGATIVE_INTEGER:
    case Type::XSD_POSITIVE_INTEGER:
    case Type::XSD_NON_NEGATIVE_INTEGER:
    case Type::XSD_NON_POSITIVE_INTEGER:
      try
      {
        typed = DataValue(MzMLReading::numberOf<int>(value));
      }
      catch (const Exception::ConversionError&)
      {
        warning(LOAD, prefix() + " must have an integer value. The value is '" + value + "'.");
        return false;
      }
      return true;
    case Type::XSD_DECIMAL:
      try
      {
        typed = DataValue(MzMLReading::numberOf<double>(value));
      }
      catch (const Exception::ConversionError&)
      {
        warning(LOAD, prefix() + " must have a floating-point value. The value is '" + value + "'.");
        return false;
      }
      return true;
    // The temporary DateTime serves just to test that the text parses. typed keeps the original
    // text, so a user of the value has to convert it again.
    case Type::XSD_DATE:
      try
      {
        DateTime().set(value);
      }
      catch (const Exception::ParseError&)
      {
        warning(LOAD, prefix() + " must be a valid date. The value is '" + value + "'.");
        return false;
      }
      return true;
    // A value on a term that should have none is reported but does not make the term invalid, and
    // typed keeps it as text. PATO terms are exempt from the warning, as applySampleTerm_ stores
    // their value.
    case Type::NONE:
      if (!accession.hasPrefix("PATO:"))
        warning(LOAD, prefix() + " must not have a value. The value is '" + value + "'.");
      return true;
    // A value type not covered above cannot be checked, so the term is accepted with its value as
    // text.
    default:
      warning(LOAD, prefix() + " has the unknown value type '" +
                        Type::getXRefTypeName(static_cast<Type::XRefType>(type)) + "'.");
      return true;
    }
  }

  // Central dispatch for a cvParam. The parent tag selects the handler; grandparent_tag matters
  // just for isolationWindow, which occurs under both precursor and product. Handlers get value
  // when they parse a number themselves and typed when they store metadata. Terms directly under
  // "target" are ignored without a warning, and an unlisted tag is reported.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyCVParam_(const String& grandparent_tag, const String& parent_tag,
                                            const String& accession, const String& name, const String& value,
                                            const String& unit_accession)
  {
    // A compression newer than the vocabulary: the array cannot be decoded, whatever else holds.
    if (parent_tag == "binaryDataArray" && !binary_arrays_.empty() && !vocabulary_.exists(accession) &&
        name.hasSubstring("compression"))
      binary_arrays_.back().unsupported_compression = accession;

    DataValue typed;
    // An unknown accession ends here, which is why the compression check above has to run first.
    // The unit is attached after this call because checkCVTerm_ assigns typed anew and would
    // discard it.
    if (!checkCVTerm_(parent_tag, accession, name, value, typed)) return;
    if (!unit_accession.empty()) typed.setUnit(unit_accession);

    if (parent_tag == "run")
    {
      if (accession == "MS:1000858")
        target_map_->setFractionIdentifier(value);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "binaryDataArray")
      applyBinaryDataArrayTerm_(accession, value, name);
    else if (parent_tag == "spectrum")
      applySpectrumTerm_(accession, value, typed);
    else if (parent_tag == "scanWindow")
    {
      // Each limit is written on its own to the window appended last, so the two terms may come in
      // either order.
      std::vector<ScanWindow>& windows = current_spectrum_.getInstrumentSettings().getScanWindows();
      if (windows.empty())
        warnMissingTarget_("scanWindow", "a scanWindowList");
      else if (accession == "MS:1000501")
        windows.back().begin = MzMLReading::numberOf<double>(value);
      else if (accession == "MS:1000500")
        windows.back().end = MzMLReading::numberOf<double>(value);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "referenceableParamGroup")
    {
      // Terms of a parameter group belong to no object yet, so they are kept in raw form, in file
      // order, under the group's id. The converted value is not kept. Since value is a plain
      // string, an empty value attribute and an absent one both give has_value false; the same
      // goes for the unit.
      SemanticValidator::CVTerm term;
      term.accession = accession;
      term.name = name;
      term.value = value;
      term.has_value = !value.empty();
      term.unit_accession = unit_accession;
      term.has_unit_accession = !unit_accession.empty();
      param_groups_[current_ref_id_].push_back(term);
    }
    else if (parent_tag == "selectedIon")
      applySelectedIonTerm_(accession, value);
    else if (parent_tag == "activation")
      applyActivationTerm_(accession, value, typed);
    else if (parent_tag == "isolationWindow")
      applyIsolationWindowTerm_(grandparent_tag, accession, value);
    else if (parent_tag == "scanList")
    {
      // The method is stored under the vocabulary's name for the term, not the spelling in the
      // file.
      if (vocabulary_.isChildOf(accession, "MS:1000570"))
        current_spectrum_.getAcquisitionInfo().setMethodOfCombination(vocabulary_.getTerm(accession).name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "scan")
      applyScanTerm_(accession, value, unit_accession, typed);
    else if (parent_tag == "contact" || parent_tag == "sourceFile" || parent_tag == "sample" ||
             parent_tag == "instrumentConfiguration" || parent_tag == "source" || parent_tag == "analyzer" ||
             parent_tag == "detector" || parent_tag == "processingMethod" || parent_tag == "fileContent" ||
             parent_tag == "software")
      applyRunLevelTerm_(parent_tag, accession, name, value, typed);
    else if (parent_tag == "chromatogram")
      applyChromatogramTerm_(accession, value);
    else if (parent_tag != "target")
      warnUnhandledCV_(accession, parent_tag);
  }

  // Applies a term to the last array in binary_arrays_. The shared helper gets the first chance;
  // what it does not take can still name the array or mark its compression as one that cannot be
  // undone.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyBinaryDataArrayTerm_(const String& accession, const String& value,
                                                        const String& name)
  {
    if (binary_arrays_.empty())
    {
      warnMissingTarget_("binaryDataArray", "a binaryDataArrayList");
      return;
    }
    // A true result means the term is dealt with. The branches below rely on this: a compression
    // term that reaches them was not handled by the helper and is recorded as unsupported.
    if (MzMLHandlerHelper::handleBinaryDataArrayCVParam(binary_arrays_, accession, value, name)) return;
    if (vocabulary_.isChildOf(accession, "MS:1000513"))
      binary_arrays_.back().meta.setName(vocabulary_.getTerm(accession).name);
    else if (vocabulary_.isChildOf(accession, "MS:1000572"))
    {
      // A compression this reader cannot undo: decoding the array must fail, not guess.
      binary_arrays_.back().unsupported_compression = accession;
      warnUnhandledCV_(accession, "binaryDataArray");
    }
    else
      warnUnhandledCV_(accession, "binaryDataArray");
  }

  // Scan mode, spectrum type and polarity follow from the accession, the MS level comes from
  // value, and tabled terms become metadata. A spectrum excluded by its level still has its
  // remaining terms applied, since the method merely raises a flag.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySpectrumTerm_(const String& accession, const String& value, const DataValue& typed)
  {
    using namespace MzMLReading;
    // Taken only for a term that sets it: a spectrum without such settings stores none.
    auto settings = [this]() -> InstrumentSettings& { return current_spectrum_.getInstrumentSettings(); };
    if (const auto* code = MzMLEnumTerms::findAccession(MzMLEnumTerms::scan_modes, accession))
      settings().setScanMode(code->value);
    else if (const auto* type = MzMLEnumTerms::findAccession(MzMLEnumTerms::spectrum_types, accession))
      current_spectrum_.setType(type->value);
    else if (accession == "MS:1000511")
    {
      // The level is parsed as signed and clamped before the cast, as a negative number would turn
      // into a huge unsigned one: -1 is stored as 0. The filter is asked about the unclamped
      // level. If the options contain just level 2, a spectrum of level 1 is marked to be skipped;
      // without a level filter nothing is.
      const int level = MzMLReading::numberOf<int>(value);
      current_spectrum_.setMSLevel(static_cast<unsigned int>(std::max(level, 0)));
      if (file_options_.hasMSLevels() && !file_options_.containsMSLevel(level)) skip_current_spectrum_ = true;
    }
    else if (accession == "MS:1000497")
      settings().setZoomScan(true);
    else if (accession == "MS:1000130")
      settings().setPolarity(IonSource::POSITIVE);
    else if (accession == "MS:1000129")
      settings().setPolarity(IonSource::NEGATIVE);
    else if (const char* key = findKey(kSpectrumKeys, accession))
      current_spectrum_.setMetaValue(key, typed);
    else
      warnUnhandledCV_(accession, "spectrum");
  }

  // Scan terms are stored on the spectrum itself, not on a single scan. Only the two time terms
  // are converted to seconds; tabled terms keep the number from the file together with its unit.
  // An accession listed in kScanTexts must also be listed in kScanTextValues, because the text is
  // built directly from the second lookup.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyScanTerm_(const String& accession, const String& value,
                                             const String& unit_accession, const DataValue& typed)
  {
    using namespace MzMLReading;
    // Factor that turns the value into seconds. With unit UO:0000031 a value of 2.5 becomes 150;
    // with another unit or none the number is taken as seconds already.
    const double minutes = unit_accession == "UO:0000031" ? 60.0 : 1.0;
    if (accession == "MS:1000016")
    {
      // The range test comes after the conversion, so the range in the options is compared in
      // seconds. scan_time_seen_ is set even when the spectrum falls outside the range. The skip
      // flag is raised here and by the MS level but not cleared in either place, so failing one
      // filter is enough.
      const double rt = MzMLReading::numberOf<double>(value) * minutes;
      current_spectrum_.setRT(rt);
      scan_time_seen_ = true;
      if (file_options_.hasRTRange() && !rangeContains_(file_options_.getRTRange(), rt)) skip_current_spectrum_ = true;
    }
    else if (accession == "MS:1000826")
      current_spectrum_.setMetaValue("elution time (seconds)", MzMLReading::numberOf<double>(value) * minutes);
    else if (const char* key = findKey(kScanKeys, accession))
      current_spectrum_.setMetaValue(key, typed);
    else if (const char* text_key = findKey(kScanTexts, accession))
      current_spectrum_.setMetaValue(text_key, String(findKey(kScanTextValues, accession)));
    else
      warnUnhandledCV_(accession, "scan");
  }

  // Lets the precursor handlers serve spectra and chromatograms alike. A chromatogram has a single
  // precursor, so the result is not null there. A spectrum yields its last precursor, or null if
  // none was appended. The pointer refers into a vector and must not be kept, since appending
  // another precursor can invalidate it.
  template <typename PeakMapT>
  Precursor* MzMLHandler<PeakMapT>::currentPrecursor_()
  {
    if (!reading_spectra_) return &current_chromatogram_.getPrecursor();
    std::vector<Precursor>& precursors = current_spectrum_.getPrecursors();
    return precursors.empty() ? nullptr : &precursors.back();
  }

  // Counterpart of currentPrecursor_ for products, with the same null case and the same limited
  // lifetime of the pointer.
  template <typename PeakMapT>
  Product* MzMLHandler<PeakMapT>::currentProduct_()
  {
    if (!reading_spectra_) return &current_chromatogram_.getProduct();
    std::vector<Product>& products = current_spectrum_.getProducts();
    return products.empty() ? nullptr : &products.back();
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySelectedIonTerm_(const String& accession, const String& value)
  {
    // Just the first selected ion of a precursor is used. Terms of a second one are dropped
    // silently, as they would overwrite the m/z, charge and intensity of the first. The counter
    // must already include the current ion when its terms arrive.
    if (selected_ion_counter_ > 1) return;
    Precursor* precursor = currentPrecursor_();
    if (precursor == nullptr) return warnMissingTarget_("selectedIon", "a precursor");
    // The charge is a single value that a later term replaces, whereas possible charge states are
    // appended, so repeated MS:1000633 terms with 2 and 3 leave both in the list.
    if (accession == "MS:1000744")
      precursor->setMZ(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000041")
      precursor->setCharge(MzMLReading::numberOf<int>(value));
    else if (accession == "MS:1000042")
      precursor->setIntensity(static_cast<float>(MzMLReading::numberOf<double>(value)));
    else if (accession == "MS:1000633")
      precursor->getPossibleChargeStates().push_back(MzMLReading::numberOf<int>(value));
    else
      warnUnhandledCV_(accession, "selectedIon");
  }

  // Activation methods are inserted into a collection, so a precursor can have more than one;
  // tabled terms become metadata. MS:1000044 is accepted without storing anything, which keeps it
  // from being reported as unhandled.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyActivationTerm_(const String& accession, const String& value,
                                                   const DataValue& typed)
  {
    using namespace MzMLReading;
    Precursor* precursor = currentPrecursor_();
    if (precursor == nullptr) return warnMissingTarget_("activation", "a precursor");
    if (accession == "MS:1000245")
      precursor->setMetaValue("charge stripping", String("true"));
    else if (const char* key = findKey(kActivationKeys, accession))
      precursor->setMetaValue(key, typed);
    else if (accession == "MS:1000509")
      precursor->setActivationEnergy(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000044")
      return;
    else if (const auto* method = MzMLEnumTerms::findAccession(MzMLEnumTerms::activation_methods, accession))
      precursor->getActivationMethods().insert(method->value);
    else
      warnUnhandledCV_(accession, "activation");
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyIsolationWindowTerm_(const String& grandparent_tag, const String& accession,
                                                        const String& value)
  {
    // The same accessions go to the precursor or to the product depending on the grandparent.
    // Under another grandparent the term is ignored without a warning.
    if (grandparent_tag == "precursor")
    {
      Precursor* precursor = currentPrecursor_();
      if (precursor == nullptr) return warnMissingTarget_("isolationWindow", "a precursor");
      // This writes the same m/z field as MS:1000744 in applySelectedIonTerm_, so whichever is
      // read later wins. A window target of 500.0 followed by a selected ion at 500.27 leaves
      // 500.27. The two offsets are stored as given, not as absolute limits.
      if (accession == "MS:1000827")
        precursor->setMZ(MzMLReading::numberOf<double>(value));
      else if (accession == "MS:1000828")
        precursor->setIsolationWindowLowerOffset(MzMLReading::numberOf<double>(value));
      else if (accession == "MS:1000829")
        precursor->setIsolationWindowUpperOffset(MzMLReading::numberOf<double>(value));
      else
        warnUnhandledCV_(accession, "isolationWindow");
    }
    else if (grandparent_tag == "product")
    {
      // Unlike for the precursor, no other handler here sets the product's m/z, so it comes from
      // the window target.
      Product* product = currentProduct_();
      if (product == nullptr) return warnMissingTarget_("isolationWindow", "a product");
      if (accession == "MS:1000827")
        product->setMZ(MzMLReading::numberOf<double>(value));
      else if (accession == "MS:1000828")
        product->setIsolationWindowLowerOffset(MzMLReading::numberOf<double>(value));
      else if (accession == "MS:1000829")
        product->setIsolationWindowUpperOffset(MzMLReading::numberOf<double>(value));
      else
        warnUnhandledCV_(accession, "isolationWindow");
    }
  }

  // The type follows from the accession through the table, while MS:1000809 carries free text that
  // becomes the chromatogram's name.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyChromatogramTerm_(const String& accession, const String& value)
  {
    if (const auto* type = MzMLEnumTerms::findAccession(MzMLEnumTerms::chromatogram_types, accession))
      current_chromatogram_.setChromatogramType(type->value);
    else if (accession == "MS:1000809")
      current_chromatogram_.setName(value);
    else
      warnUnhandledCV_(accession, "chromatogram");
  }


  // ------------------------------------------------------------------ userParam

  template <typename PeakMapT>
  MetaInfoInterface* MzMLHandler<PeakMapT>::userParamTarget_(const String& grandparent_tag, const String& parent_tag,
                                                             bool& silent)
  {
    // The result is the object that takes the userParam, or null if there is none. silent has a
    // meaning just in the null case, where it tells applyUserParam_ to drop the parameter without
    // a warning.
    silent = false;
    // Gives the last entry of a list as its metadata base, or null for an empty list, which spares
    // the tags below their own emptiness checks. The pointer refers into the list and is meant for
    // immediate use.
    auto last = [](auto& list) -> MetaInfoInterface* { return list.empty() ? nullptr : &list.back(); };
    if (parent_tag == "run") return target_map_;
    if (parent_tag == "instrumentConfiguration") return &instrument_table_[current_ref_id_];
    if (parent_tag == "source") return last(instrument_table_[current_ref_id_].getIonSources());
    if (parent_tag == "analyzer") return last(instrument_table_[current_ref_id_].getMassAnalyzers());
    if (parent_tag == "detector") return last(instrument_table_[current_ref_id_].getIonDetectors());
    if (parent_tag == "sample") return &sample_table_[current_ref_id_];
    if (parent_tag == "software") return &software_table_[current_ref_id_];
    if (parent_tag == "contact") return last(target_map_->getContacts());
    if (parent_tag == "sourceFile") return &source_file_table_[current_ref_id_];
    if (parent_tag == "binaryDataArray") return binary_arrays_.empty() ? nullptr : &binary_arrays_.back().meta;
    if (parent_tag == "spectrum") return &current_spectrum_;
    if (parent_tag == "chromatogram") return &current_chromatogram_;
    // A parameter of the scanList belongs to the acquisition info as a whole, one of a scan to the
    // last entry in it. applyScanTerm_ differs here, as it puts scan cvParams on the spectrum.
    if (parent_tag == "scanList") return &current_spectrum_.getAcquisitionInfo();
    if (parent_tag == "scan") return last(current_spectrum_.getAcquisitionInfo());
    if (parent_tag == "scanWindow") return last(current_spectrum_.getInstrumentSettings().getScanWindows());
    if (parent_tag == "isolationWindow")
    {
      // Set before the lookup because currentPrecursor_ and currentProduct_ may return null, and
      // so may an unexpected grandparent; none of these cases is to be reported.
      silent = true;
      if (grandparent_tag == "precursor") return currentPrecursor_();
      if (grandparent_tag == "product") return currentProduct_();
      return nullptr;
    }
    if (parent_tag == "selectedIon")
    {
      silent = true;
      // Matches applySelectedIonTerm_: parameters of further selected ions are left out, so they
      // do not end up on the precursor described by the first.
      return selected_ion_counter_ > 1 ? nullptr : currentPrecursor_();
    }
    if (parent_tag == "activation") return currentPrecursor_();
    if (parent_tag == "processingMethod") return last(processing_table_[current_ref_id_]);
    // Parameters of fileContent have no object to go to and are dropped quietly. For a tag not
    // listed above silent is false, so the caller warns.
    silent = parent_tag == "fileContent";
    return nullptr;
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyUserParam_(const String& grandparent_tag, const String& parent_tag,
                                              const String& name, const String& type, const String& value)
  {
    DataValue typed;
    // A value that does not fit its declared type is reported but kept as text, whereas
    // checkCVTerm_ rejects a cvParam whose number cannot be parsed. The parameter is still stored
    // below if a target exists.
    if (!MzMLReading::typedUserValue(type, value, typed))
      warning(LOAD, "The userParam '" + name + "' of type '" + type + "' has the value '" + value +
                        "', which is not of that type; it is kept as text.");
    bool silent = false;
    MetaInfoInterface* target = userParamTarget_(grandparent_tag, parent_tag, silent);
    if (target != nullptr)
      target->setMetaValue(name, typed);
    else if (!silent)
      warning(LOAD, "Unhandled userParam '" + name + "' in tag '" + parent_tag + "'.");
  }
}
