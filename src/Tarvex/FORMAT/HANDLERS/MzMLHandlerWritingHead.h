/*
 * Writes what precedes the spectra in an mzML document, from the XML declaration to the start tag
 * of the run. emitPreamble_ calls the other methods in the order the schema fixes and gathers the
 * distinct processing lists on the way. The sections are tied together by ids spelled out in
 * several places: the run names the sample, the instrument configuration and the first source
 * file, and processing methods name software entries. An id changed in one method must therefore
 * change in those that refer to it. Element counts are worked out before each list is opened, as
 * they are attributes of its start tag.
 */
#pragma once
// MzMLHandler writing: the document head (file content, source files, contacts, samples, software, processing, instrument configuration).

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Document head

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPreamble_(XMLWriter& xml, const PeakMapT& map, ProcessingLists& processing_lists,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    static const char* const ns = "http://psi.hupo.org/ms/mzml";
    static const char* const xsi = "http://www.w3.org/2001/XMLSchema-instance";
    xml.declaration("ISO-8859-1");
    // An index needs at least one element to list (see writeFooter_).
    if (file_options_.getWriteIndex() && (!map.empty() || !map.getChromatograms().empty()))
    {
      // The footer has to close this wrapper under the same condition, or the tags do not balance.
      xml.startAt(0, "indexedmzML")
          .attribute("xmlns", ns)
          .attribute("xmlns:xsi", xsi)
          .attribute("xsi:schemaLocation", String(ns) + " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0_idx.xsd")
          .open();
    }
    // Stays open when this method returns, as does the run element started at the end; spectra and
    // chromatograms go inside both.
    xml.startAt(0, "mzML")
        .attribute("xmlns", ns)
        .attribute("xmlns:xsi", xsi)
        .attribute("xsi:schemaLocation", String(ns) + " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd")
        .attribute("accession", map.getIdentifier())
        .attribute("version", version_)
        .open();

    struct Vocabulary
    {
      const char* id;
      const char* full_name;
      const char* version;
      const char* uri;
    };
    static constexpr Vocabulary vocabularies[] = {
        {"MS", "Proteomics Standards Initiative Mass Spectrometry Ontology", nullptr,
         "https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo"},
        {"UO", "Unit Ontology", nullptr, "http://purl.obolibrary.org/obo/uo.obo"},
        {"BTO", "BrendaTissue545", "unknown", "http://purl.obolibrary.org/obo/bto.obo"},
        {"GO", "Gene Ontology - Slim Versions", "unknown", "http://www.geneontology.org/GO_slims/goslim_goa.obo"},
        {"PATO", "Quality ontology", "unknown", "http://purl.obolibrary.org/obo/pato.obo"},
    };
    // The count comes from the table, so a new vocabulary needs just a new row.
    xml.startAt(1, "cvList").attribute("count", std::size(vocabularies)).open();
    for (const Vocabulary& cv : vocabularies)
    {
      xml.startAt(2, "cv").attribute("id", cv.id).attribute("fullName", cv.full_name);
      // A null version leaves the attribute out, while "unknown" is written as it stands.
      if (cv.version != nullptr) xml.attribute("version", cv.version);
      xml.attribute("URI", cv.uri).empty();
    }
    xml.endAt(1);

    // File content, source files and contacts are children of fileDescription, and the schema
    // fixes their order.
    xml.startAt(1, "fileDescription").open();
    emitFileContent_(xml, map);
    emitSourceFileList_(xml, map, validator);
    emitContacts_(xml, map, validator);
    xml.endAt(1);

    emitSample_(xml, map.getSample(), validator);
    // Must run before the software and processing lists are written, since both are built from its
    // result. The caller keeps the lists and hands them on to the spectra.
    collectProcessingLists_(map, processing_lists);
    emitSoftwareList_(xml, map, processing_lists, validator);
    emitInstrumentConfiguration_(xml, map.getInstrument(), validator);
    emitProcessingList_(xml, map, processing_lists, validator);
    emitRunStart_(xml, map, validator);
  }

  // Lists each scan mode that occurs in the map once, however many spectra use it. The counts
  // serve as a yes or no per mode and are not written.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitFileContent_(XMLWriter& xml, const PeakMapT& map)
  {
    using namespace MzMLWriting;
    std::vector<std::size_t> mode_counts(InstrumentSettings::SIZE_OF_SCANMODE, 0);
    for (const auto& spectrum : map)
    {
      int mode = spectrum.getInstrumentSettings().getScanMode();
      // The mode is used as an index into mode_counts, so a value outside the enum's range is
      // dropped here.
      if (mode >= 0 && mode < InstrumentSettings::SIZE_OF_SCANMODE) ++mode_counts[mode];
    }
    xml.startAt(2, "fileContent").open();
    for (const auto& row : MzMLEnumTerms::scan_modes)
    {
      // Rows marked READ_ONLY are passed over, so they never produce a term in a written file.
      if (row.use != MzMLEnumTerms::READ_ONLY && mode_counts[row.value] > 0) term(xml, 3, row.accession, row.name);
    }
    // The general term stands for spectra of unknown mode. It also covers a map without spectra,
    // for instance one with chromatograms only, where no row above could match.
    if (mode_counts[InstrumentSettings::UNKNOWN] > 0 || map.empty()) term(xml, 3, "MS:1000294", "mass spectrum");
    xml.endAt(2);
  }

  // Lists the files of the run first, then one entry for each spectrum whose source file differs
  // from a default one. Spectra sharing a file are not merged: three spectra with the same file
  // give three entries.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFileList_(XMLWriter& xml, const PeakMapT& map,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // A spectrum whose source file equals this default object counts as having none. The counting
    // loop and the writing loop use the same test, which keeps the count attribute right.
    const SourceFile default_file;
    std::size_t spectrum_files = 0;
    for (const auto& spectrum : map)
    {
      if (spectrum.getSourceFile() != default_file) ++spectrum_files;
    }
    const auto& run_files = map.getSourceFiles();
    // With nothing to list, the element is left out altogether instead of being written with a
    // count of 0.
    if (run_files.empty() && spectrum_files == 0) return;

    xml.startAt(2, "sourceFileList").attribute("count", run_files.size() + spectrum_files).open();
    for (std::size_t j = 0; j < run_files.size(); ++j)
    {
      emitSourceFile_(xml, "sf_ru_" + String(static_cast<unsigned long long>(j)), run_files[j], validator);
    }
    // The id carries the spectrum's position in the map, not a running number. If only spectra 0
    // and 3 have files, the ids are sf_sp_0 and sf_sp_3.
    for (std::size_t i = 0; i < map.size(); ++i)
    {
      if (map[i].getSourceFile() != default_file)
      {
        emitSourceFile_(xml, "sf_sp_" + String(static_cast<unsigned long long>(i)), map[i].getSourceFile(), validator);
      }
    }
    xml.endAt(2);
  }

  // Writes one contact element per person, and nothing at all for a map without contacts. Name and
  // affiliation are always written; address, URL and email only when filled in.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitContacts_(XMLWriter& xml, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    for (const ContactPerson& contact : map.getContacts())
    {
      xml.startAt(2, "contact").open();
      term(xml, 3, "MS:1000586", "contact name", contact.getLastName() + ", " + contact.getFirstName());
      term(xml, 3, "MS:1000590", "contact affiliation", contact.getInstitution());
      if (!contact.getAddress().empty()) term(xml, 3, "MS:1000587", "contact address", contact.getAddress());
      if (!contact.getURL().empty()) term(xml, 3, "MS:1000588", "contact URL", contact.getURL());
      if (!contact.getEmail().empty()) term(xml, 3, "MS:1000589", "contact email", contact.getEmail());
      // The schema puts all cvParams before any userParam.
      std::vector<MetaParam> cv_params, user_params;
      // Collected first and written in two parts, because contact_info is itself a userParam and
      // has to come after the cvParams. emitMetaParams_ would write both groups in one go.
      collectMetaParams_(contact, "/mzML/fileDescription/contact/cvParam/@accession", validator, cv_params,
                         user_params);
      writeParams_(xml, 3, cv_params);
      if (!contact.getContactInfo().empty()) userParam(xml, 3, "contact_info", contact.getContactInfo());
      writeParams_(xml, 3, user_params);
      xml.endAt(2);
    }
  }

  // Exactly one sample is written, even for a default Sample, because the run element always
  // refers to "sa_0".
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSample_(XMLWriter& xml, const Sample& sample, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(1, "sampleList").attribute("count", 1).open();
    xml.startAt(2, "sample").attribute("id", "sa_0").attribute("name", sample.getName()).open();
    if (!sample.getNumber().empty()) term(xml, 3, "MS:1000001", "sample number", sample.getNumber());
    term(xml, 3, "MS:1000004", "sample mass", sample.getMass(), Unit{"UO:0000021", "gram", "UO"});
    term(xml, 3, "MS:1000005", "sample volume", sample.getVolume(), Unit{"UO:0000098", "milliliter", "UO"});
    term(xml, 3, "MS:1000006", "sample concentration", sample.getConcentration(),
         Unit{"UO:0000175", "gram per liter", "UO"});
    codeTerm(xml, 3, MzMLEnumTerms::sample_states, sample.getState());
    // The schema puts all cvParams before any userParam.
    std::vector<MetaParam> cv_params, user_params;
    // Split for the same reason as in emitContacts_: the comment is a userParam that goes between
    // the two groups.
    collectMetaParams_(sample, "/mzML/sampleList/sample/cvParam/@accession", validator, cv_params, user_params);
    writeParams_(xml, 3, cv_params);
    if (!sample.getComment().empty()) userParam(xml, 3, "comment", sample.getComment());
    writeParams_(xml, 3, user_params);
    xml.endAt(2);
    xml.endAt(1);
  }

  // Gathers the distinct processing lists in the order first met, spectra before chromatograms.
  // Spectra with lists A, B, A and a chromatogram with B give A, B. New lists are appended to what
  // processing_lists already holds, so the caller passes it in empty.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectProcessingLists_(const PeakMapT& map, ProcessingLists& processing_lists) const
  {
    auto add = [&](const std::vector<DataProcessing>& list) {
      // Lists are compared as a whole, record by record, so the same records in another order
      // count as a new list. An empty list is kept like any other; emitProcessing_ later writes a
      // fictional method for it. The linear search costs one pass over the distinct lists per
      // spectrum.
      if (std::find(processing_lists.begin(), processing_lists.end(), list) == processing_lists.end())
      {
        processing_lists.push_back(list);
      }
    };
    for (const auto& spectrum : map) add(spectrum.getDataProcessing());
    for (const auto& chromatogram : map.getChromatograms()) add(chromatogram.getDataProcessing());
  }

  // Writes a software element for each processing record, without merging equal software, so that
  // a processing method can find its own by id.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftwareList_(XMLWriter& xml, const PeakMapT& map,
                                                const ProcessingLists& processing_lists,
                                                const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Without processing lists the fictional method of "dp_sp_0" uses "so_default".
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    // Starts at 2 for the instrument software "so_in_0" and for "so_default", both written
    // regardless of the entries. Two entries with 2 and 1 records give 2 + 2 + 1 = 5.
    std::size_t count = 2;
    for (const ProcessingEntry& entry : entries) count += entry.records->size();

    xml.startAt(1, "softwareList").attribute("count", count).open();
    emitSoftware_(xml, "so_in_0", map.getInstrument().getSoftware(), validator);
    emitSoftware_(xml, "so_default", Software(), validator);
    for (const ProcessingEntry& entry : entries)
    {
      for (std::size_t l = 0; l < entry.records->size(); ++l)
      {
        // emitProcessing_ builds the same string for its softwareRef, from the entry id and the
        // record's position, so both must change together.
        emitSoftware_(xml, "so_" + entry.id + "_pm_" + String(static_cast<unsigned long long>(l)),
                      (*entry.records)[l].getSoftware(), validator);
      }
    }
    xml.endAt(1);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessingList_(XMLWriter& xml, const PeakMapT& map,
                                                  const ProcessingLists& processing_lists,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Built from the same arguments as in emitSoftwareList_, so entry ids and record positions
    // match the software ids already written.
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    xml.startAt(1, "dataProcessingList").attribute("count", entries.size()).open();
    for (const ProcessingEntry& entry : entries) emitProcessing_(xml, entry.id, *entry.records, validator);
    xml.endAt(1);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitRunStart_(XMLWriter& xml, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // The ids named here are written by emitInstrumentConfiguration_ and emitSample_, which do so
    // for any map.
    xml.startAt(1, "run")
        .attribute("id", "ru_0")
        .attribute("defaultInstrumentConfigurationRef", "ic_0")
        .attribute("sampleRef", "sa_0");
    if (map.getDateTime().isValid())
    {
      String stamp = map.getDateTime().get();
      // The start time attribute is an XML dateTime, which wants a "T" between date and time where
      // the string has a blank.
      stamp.substitute(" ", "T");
      xml.attribute("startTimeStamp", stamp);
    }
    // "sf_ru_0" exists exactly when the run has source files, so the reference is made under that
    // same condition.
    if (!map.getSourceFiles().empty()) xml.attribute("defaultSourceFileRef", "sf_ru_0");
    xml.open();
    if (!map.getFractionIdentifier().empty())
    {
      term(xml, 2, "MS:1000858", "fraction identifier", map.getFractionIdentifier());
    }
    // Parameters of the run come before its lists, which is why they are written here, right after
    // the start tag. No end tag follows, as the run is still to be filled.
    emitMetaParams_(xml, map, 2, "/mzML/run/cvParam/@accession", validator);
  }

  // ------------------------------------------------------------------ Instrument configuration

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitInstrumentConfiguration_(XMLWriter& xml, const Instrument& instrument,
                                                           const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(1, "instrumentConfigurationList").attribute("count", 1).open();
    xml.startAt(2, "instrumentConfiguration").attribute("id", "ic_0").open();
    // The instrument's name is looked up among the terms below "instrument model". Without a match
    // the general term is written, and the name does not appear in it.
    ControlledVocabulary::CVTerm model = findChildTermByName_("MS:1000031", instrument.getName());
    if (!model.id.empty())
    {
      foundTerm(xml, 3, model);
    }
    else
    {
      term(xml, 3, "MS:1000031", "instrument model");
    }
    if (!instrument.getCustomizations().empty())
    {
      term(xml, 3, "MS:1000032", "customization", instrument.getCustomizations());
    }
    codeTerm(xml, 3, MzMLEnumTerms::ion_optics, instrument.getIonOptics());
    emitMetaParams_(xml, instrument, 3, "/mzML/instrumentConfigurationList/instrumentConfiguration/cvParam/@accession",
                    validator);
    emitComponentList_(xml, instrument, validator);
    // The schema puts the software reference after the component list. "so_in_0" is the first
    // entry written by emitSoftwareList_.
    xml.startAt(3, "softwareRef").attribute("ref", "so_in_0").empty(Close::spaced);
    xml.endAt(2);
    xml.endAt(1);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitComponentList_(XMLWriter& xml, const Instrument& instrument,
                                                 const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& sources = instrument.getIonSources();
    const auto& analyzers = instrument.getMassAnalyzers();
    const auto& detectors = instrument.getIonDetectors();
    const std::size_t total = sources.size() + analyzers.size() + detectors.size();
    // An instrument without any component gets no list. Components are invented only to complete a
    // list that has at least one real member.
    if (total == 0) return;

    // The schema asks for at least one component of each kind: the missing kinds are invented.
    auto invented = [&](const char* element, unsigned int term_depth, const char* accession, const char* name,
                        const char* warning_text) {
      xml.startAt(4, element).attribute("order", "1234").open();
      term(xml, term_depth, accession, name);
      userParam(xml, 5, "warning", warning_text);
      xml.endAt(4);
    };
    // Counts the invented components too: one source, two analyzers and no detector give 3 + 1 =
    // 4.
    const std::size_t count =
        total + (sources.empty() ? 1 : 0) + (analyzers.empty() ? 1 : 0) + (detectors.empty() ? 1 : 0);
    static const String path = "/mzML/instrumentConfigurationList/instrumentConfiguration/componentList/";

    xml.startAt(3, "componentList").attribute("count", count).open();
    // Sources, analyzers and detectors follow each other in the order the schema sets, and an
    // invented component takes the place of its own kind.
    for (const IonSource& source : sources)
    {
      xml.startAt(4, "source").attribute("order", source.getOrder()).open();
      codeTerm(xml, 5, MzMLEnumTerms::inlet_types, source.getInletType());
      codeTerm(xml, 5, MzMLEnumTerms::ionization_methods, source.getIonizationMethod());
      // The path tells the validator where the parameter would stand; a term not permitted there
      // becomes a userParam.
      emitMetaParams_(xml, source, 5, path + "source/cvParam/@accession", validator);
      xml.endAt(4);
    }
    if (sources.empty())
    {
      invented("source", 5, "MS:1000446", "fast ion bombardment", "invented ion source, to fulfill mzML schema");
    }
    for (const MassAnalyzer& analyzer : analyzers)
    {
      xml.startAt(4, "analyzer").attribute("order", analyzer.getOrder()).open();
      term(xml, 5, "MS:1000014", "accuracy", analyzer.getAccuracy(), Unit{"UO:0000169", "parts per million", "UO"});
      term(xml, 5, "MS:1000022", "TOF Total Path Length", analyzer.getTOFTotalPathLength(),
           Unit{"UO:0000008", "meter", "UO"});
      term(xml, 5, "MS:1000024", "final MS exponent", analyzer.getFinalMSExponent());
      term(xml, 5, "MS:1000025", "magnetic field strength", analyzer.getMagneticFieldStrength(),
           Unit{"UO:0000228", "tesla", "UO"});
      codeTerm(xml, 5, MzMLEnumTerms::reflectron_states, analyzer.getReflectronState());
      codeTerm(xml, 5, MzMLEnumTerms::analyzer_types, analyzer.getType());
      emitMetaParams_(xml, analyzer, 5, path + "analyzer/cvParam/@accession", validator);
      xml.endAt(4);
    }
    if (analyzers.empty())
    {
      invented("analyzer", 6, "MS:1000288", "cyclotron", "invented mass analyzer, to fulfill mzML schema");
    }
    for (const IonDetector& detector : detectors)
    {
      xml.startAt(4, "detector").attribute("order", detector.getOrder()).open();
      term(xml, 5, "MS:1000028", "detector resolution", detector.getResolution());
      term(xml, 5, "MS:1000029", "sampling frequency", detector.getADCSamplingFrequency(),
           Unit{"UO:0000106", "hertz", "UO"});
      codeTerm(xml, 5, MzMLEnumTerms::acquisition_modes, detector.getAcquisitionMode());
      codeTerm(xml, 5, MzMLEnumTerms::detector_types, detector.getType());
      emitMetaParams_(xml, detector, 5, path + "detector/cvParam/@accession", validator);
      xml.endAt(4);
    }
    if (detectors.empty())
    {
      invented("detector", 5, "MS:1000107", "channeltron", "invented ion detector, to fulfill mzML schema");
    }
    xml.endAt(3);
  }
}
