/*
 * Stores the cvParams found under run-level elements in the objects for contacts, source files,
 * samples, instruments, software and processing steps. applyRunLevelTerm_ picks the object from
 * the parent tag, using current_ref_id_ as the table key or taking the last entry of a list, and
 * passes samples, instruments, instrument components and processing steps on to a helper for that
 * kind. A helper tries its accessions and lookup tables in order, stops at the first match and
 * warns when nothing fits. The enclosing element must therefore have set current_ref_id_ or
 * appended its entry before its terms arrive. applyCVParam_ calls in here after checkCVTerm_ has
 * accepted the term.
 */
#pragma once
// MzMLHandler reading: cvParams of the run-level descriptions (contact, sample, instrument, software, processing).

#include "MzMLReadingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ run-level terms

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyRunLevelTerm_(const String& parent_tag, const String& accession,
                                                 const String& name, const String& value, const DataValue& typed)
  {
    if (parent_tag == "contact")
    {
      // Contacts have no id to look them up by, so a term belongs to the contact appended last.
      // The empty check must come first because back() on an empty vector is undefined.
      std::vector<ContactPerson>& contacts = target_map_->getContacts();
      if (contacts.empty()) return warnMissingTarget_("contact", "a contact element");
      ContactPerson& contact = contacts.back();
      if (accession == "MS:1000586")
        contact.setName(value);
      else if (accession == "MS:1000587")
        contact.setAddress(value);
      else if (accession == "MS:1000588")
        contact.setURL(value);
      else if (accession == "MS:1000589")
        contact.setEmail(value);
      else if (accession == "MS:1000590")
        contact.setInstitution(value);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "sourceFile")
    {
      // The two checksum accessions carry their data in value. For the other two branches the
      // accession itself is the data, and the stored text is the vocabulary's own term name. A
      // misspelled name in the file, which checkCVTerm_ merely warns about, thus never reaches the
      // SourceFile.
      SourceFile& file = source_file_table_[current_ref_id_];
      if (accession == "MS:1000569")
        file.setChecksum(value, SourceFile::ChecksumType(1));
      else if (accession == "MS:1000568")
        file.setChecksum(value, SourceFile::ChecksumType(2));
      else if (vocabulary_.isChildOf(accession, "MS:1000560"))
        file.setFileType(vocabulary_.getTerm(accession).name);
      else if (vocabulary_.isChildOf(accession, "MS:1000767"))
        file.setNativeIDType(vocabulary_.getTerm(accession).name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "sample")
      applySampleTerm_(sample_table_[current_ref_id_], accession, name, value, typed);
    else if (parent_tag == "instrumentConfiguration")
      applyInstrumentTerm_(instrument_table_[current_ref_id_], accession, value, typed);
    else if (parent_tag == "source" || parent_tag == "analyzer" || parent_tag == "detector")
    {
      // The components live inside the instrument that current_ref_id_ selects, and a term goes to
      // the last one of its kind. With two analyzers appended so far, an analyzer term changes the
      // second. The emptiness tests guard the back() calls.
      Instrument& instrument = instrument_table_[current_ref_id_];
      if (parent_tag == "source" && !instrument.getIonSources().empty())
        applySourceTerm_(instrument.getIonSources().back(), accession, typed);
      else if (parent_tag == "analyzer" && !instrument.getMassAnalyzers().empty())
        applyAnalyzerTerm_(instrument.getMassAnalyzers().back(), accession, value);
      else if (parent_tag == "detector" && !instrument.getIonDetectors().empty())
        applyDetectorTerm_(instrument.getIonDetectors().back(), accession, value);
    }
    else if (parent_tag == "software")
    {
      // For MS:1000799 the software name is taken from the value, so a value of "mytool" is stored
      // as "mytool". Other accepted terms name the software themselves, and the name given in the
      // file is stored.
      if (vocabulary_.isChildOf(accession, "MS:1000531"))
        software_table_[current_ref_id_].setName(accession == "MS:1000799" ? value : name);
      else
        warnUnhandledCV_(accession, parent_tag);
    }
    else if (parent_tag == "processingMethod")
    {
      // One id maps to a list of records, and a term describes the last of them. A new record has
      // to be appended before the terms of its processingMethod are read, or they would change the
      // previous one.
      std::vector<DataProcessing>& records = processing_table_[current_ref_id_];
      if (records.empty()) return warnMissingTarget_("processingMethod", "a dataProcessing element");
      applyProcessingTerm_(records.back(), accession, value, typed);
    }
    else if (parent_tag == "fileContent")
    {
      // Nothing is stored for these terms. The two vocabulary branches just separate expected
      // terms, which pass silently, from those that deserve a warning.
      if (!vocabulary_.isChildOf(accession, "MS:1000524") && !vocabulary_.isChildOf(accession, "MS:1000525"))
        warnUnhandledCV_(accession, parent_tag);
    }
  }

  // Accessions unknown to the vocabulary can arrive here, because checkCVTerm_ lets them pass for
  // samples. The method therefore matches on literal accessions, the state table and prefixes, and
  // must not call vocabulary_.getTerm on its argument. PATO terms use the term name as the
  // metadata key and typed as the value. GO and BTO terms work the other way round: the key is
  // fixed and the term name is the value.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySampleTerm_(Sample& sample, const String& accession, const String& name,
                                               const String& value, const DataValue& typed)
  {
    if (accession == "MS:1000001")
      sample.setNumber(value);
    else if (accession == "MS:1000004")
      sample.setMass(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000005")
      sample.setVolume(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000006")
      sample.setConcentration(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000053")
      sample.setMetaValue("sample batch", typed);
    else if (const auto* state = MzMLEnumTerms::findAccession(MzMLEnumTerms::sample_states, accession))
      sample.setState(state->value);
    else if (accession.hasPrefix("PATO:"))
      sample.setMetaValue(name, typed);
    else if (accession.hasPrefix("GO:"))
      sample.setMetaValue("GO cellular component", name);
    else if (accession.hasPrefix("BTO:"))
      sample.setMetaValue("brenda source tissue", name);
    else
      warnUnhandledCV_(accession, "sample");
  }

  // The instrument's name comes from the vocabulary, while tabled terms become metadata under the
  // key that findKey returns, with the typed value and any unit it carries. Terms whose mere
  // presence is the information are stored as the text "true", since they bring no value of their
  // own to keep.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyInstrumentTerm_(Instrument& instrument, const String& accession,
                                                   const String& value, const DataValue& typed)
  {
    using namespace MzMLReading;
    // The parent term does not say which instrument was used, so it is accepted without a warning
    // and leaves the name as it is. Terms below it set the name.
    if (accession == "MS:1000031") return;
    if (vocabulary_.isChildOf(accession, "MS:1000031"))
      instrument.setName(vocabulary_.getTerm(accession).name);
    else if (const char* key = findKey(kInstrumentKeys, accession))
      instrument.setMetaValue(key, typed);
    else if (accession == "MS:1000032")
      instrument.setCustomizations(value);
    else if (accession == "MS:1000216")
      instrument.setMetaValue("field-free region", String("true"));
    else if (accession == "MS:1000319")
      instrument.setMetaValue("space charge effect", String("true"));
    else if (const auto* optics = MzMLEnumTerms::findAccession(MzMLEnumTerms::ion_optics, accession))
      instrument.setIonOptics(optics->value);
    else
      warnUnhandledCV_(accession, "instrumentConfiguration");
  }

  // The tables are used in two ways. For kSourceKeys the accession selects the metadata key and
  // typed is the value. For kLaserTypes and kMatrixApplications the key is fixed and the text
  // found in the table is the value, so typed is not used. A null result from a lookup means no
  // match and moves on to the next table.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applySourceTerm_(IonSource& source, const String& accession, const DataValue& typed)
  {
    using namespace MzMLReading;
    if (const auto* inlet = MzMLEnumTerms::findAccession(MzMLEnumTerms::inlet_types, accession))
      source.setInletType(inlet->value);
    else if (const auto* method = MzMLEnumTerms::findAccession(MzMLEnumTerms::ionization_methods, accession))
      source.setIonizationMethod(method->value);
    else if (const char* key = findKey(kSourceKeys, accession))
      source.setMetaValue(key, typed);
    else if (const char* laser = findKey(kLaserTypes, accession))
      source.setMetaValue("laser type", String(laser));
    else if (const char* application = findKey(kMatrixApplications, accession))
      source.setMetaValue("matrix application type", String(application));
    else
      warnUnhandledCV_(accession, "source");
  }

  // Type and reflectron state follow from the accession alone, through tables that yield an enum
  // value. The remaining terms are numbers parsed again from the text in value, so a unit attached
  // to the typed value in applyCVParam_ has no influence here.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyAnalyzerTerm_(MassAnalyzer& analyzer, const String& accession,
                                                 const String& value)
  {
    using namespace MzMLReading;
    if (const auto* type = MzMLEnumTerms::findAccession(MzMLEnumTerms::analyzer_types, accession))
      analyzer.setType(type->value);
    else if (accession == "MS:1000014")
      analyzer.setAccuracy(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000022")
      analyzer.setTOFTotalPathLength(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000024")
      analyzer.setFinalMSExponent(MzMLReading::numberOf<int>(value));
    else if (accession == "MS:1000025")
      analyzer.setMagneticFieldStrength(MzMLReading::numberOf<double>(value));
    else if (const auto* state = MzMLEnumTerms::findAccession(MzMLEnumTerms::reflectron_states, accession))
      analyzer.setReflectronState(state->value);
    else
      warnUnhandledCV_(accession, "analyzer");
  }

  // Works like applyAnalyzerTerm_: the detector type and acquisition mode come from the accession,
  // the two numeric settings from the text in value.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyDetectorTerm_(IonDetector& detector, const String& accession,
                                                 const String& value)
  {
    using namespace MzMLReading;
    if (const auto* type = MzMLEnumTerms::findAccession(MzMLEnumTerms::detector_types, accession))
      detector.setType(type->value);
    else if (accession == "MS:1000028")
      detector.setResolution(MzMLReading::numberOf<double>(value));
    else if (accession == "MS:1000029")
      detector.setADCSamplingFrequency(MzMLReading::numberOf<double>(value));
    else if (const auto* mode = MzMLEnumTerms::findAccession(MzMLEnumTerms::acquisition_modes, accession))
      detector.setAcquisitionMode(mode->value);
    else
      warnUnhandledCV_(accession, "detector");
  }

  // Tries the most specific meaning first: a metadata key, then the completion time, then an
  // action with exactly this accession, and last an action that covers the term through one of its
  // ancestors. Actions are inserted into a collection, so one processing step can hold several.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::applyProcessingTerm_(DataProcessing& processing, const String& accession,
                                                   const String& value, const DataValue& typed)
  {
    if (const char* key = MzMLReading::findKey(MzMLReading::kProcessingKeys, accession))
    {
      processing.setMetaValue(key, typed);
      return;
    }
    if (accession == "MS:1000747")
    {
      processing.setCompletionTime(asDateTime_(value));
      return;
    }
    // The exact match has to precede the ancestor search below. Otherwise a term with a row of its
    // own could be recorded as the broader action of a row above it in the vocabulary.
    if (const auto* action = MzMLEnumTerms::findAccession(MzMLEnumTerms::processing_actions, accession))
    {
      processing.getProcessingActions().insert(action->value);
      return;
    }
    // A term without its own row is stored as the action of the first row that allows descendants
    // and is an ancestor of it. Where two such rows both cover a term, their order in the table
    // decides. Rows marked WRITE_ONLY are passed over here, and only if no row fits is the term
    // reported.
    for (const auto& row : MzMLEnumTerms::processing_actions)
    {
      if (row.use == MzMLEnumTerms::WRITE_ONLY || !row.with_descendants || !vocabulary_.isChildOf(accession, row.accession))
        continue;
      processing.getProcessingActions().insert(row.value);
      return;
    }
    warnUnhandledCV_(accession, "processingMethod");
  }
}
