/*
 * Writes everything that precedes the spectra: the XML root elements, file description, sample,
 * software, instrument configuration, data processing and the opening run tag. emitPreamble_ calls
 * the other steps in the order the mzML schema prescribes. Many elements refer to each other by
 * fixed or composed ids such as "sa_0", "ic_0" and "so_in_0", so an id changed in one method must
 * be changed wherever it is referenced. Lists state their count in the opening tag, which is why
 * sizes are worked out before the first entry is written. The processing lists collected on the
 * way are returned to the caller for use with the spectra.
 */
#pragma once
// MzMLHandler writing: the document head (file content, source files, contacts, samples, software, processing, instrument configuration).

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Document head

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPreamble_(std::ostream& os, const PeakMapT& map, ProcessingLists& processing_lists,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    static const char* const ns = "http://psi.hupo.org/ms/mzml";
    static const char* const xsi = "http://www.w3.org/2001/XMLSchema-instance";
    os << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // An index needs at least one element to list (see writeFooter_).
    if (file_options_.getWriteIndex() && (!map.empty() || !map.getChromatograms().empty()))
    {
      os << "<indexedmzML xmlns=\"" << ns << "\" xmlns:xsi=\"" << xsi << "\" xsi:schemaLocation=\"" << ns
         << " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0_idx.xsd\">\n";
    }
    os << "<mzML xmlns=\"" << ns << "\" xmlns:xsi=\"" << xsi << "\" xsi:schemaLocation=\"" << ns
       << " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" accession=\""
       << writeXMLEscape(map.getIdentifier()) << "\" version=\"" << writeXMLEscape(version_) << "\">\n";

    // The count is typed by hand and has to follow the number of cv entries below. The ids are
    // what the cvRef and unitCvRef attributes elsewhere in the document point to.
    os << indent(1) << "<cvList count=\"5\">\n"
       << indent(2) << "<cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Ontology\" "
                       "URI=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n"
       << indent(2) << "<cv id=\"UO\" fullName=\"Unit Ontology\" URI=\"http://purl.obolibrary.org/obo/uo.obo\"/>\n"
       << indent(2) << "<cv id=\"BTO\" fullName=\"BrendaTissue545\" version=\"unknown\" "
                       "URI=\"http://purl.obolibrary.org/obo/bto.obo\"/>\n"
       << indent(2) << "<cv id=\"GO\" fullName=\"Gene Ontology - Slim Versions\" version=\"unknown\" "
                       "URI=\"http://www.geneontology.org/GO_slims/goslim_goa.obo\"/>\n"
       << indent(2) << "<cv id=\"PATO\" fullName=\"Quality ontology\" version=\"unknown\" "
                       "URI=\"http://purl.obolibrary.org/obo/pato.obo\"/>\n"
       << indent(1) << "</cvList>\n";

    os << indent(1) << "<fileDescription>\n";
    emitFileContent_(os, map);
    emitSourceFileList_(os, map, validator);
    emitContacts_(os, map, validator);
    os << indent(1) << "</fileDescription>\n";

    emitSample_(os, map.getSample(), validator);
    // Must run before the software and processing lists are written, since both are built from
    // what it collects.
    collectProcessingLists_(map, processing_lists);
    emitSoftwareList_(os, map, processing_lists, validator);
    emitInstrumentConfiguration_(os, map.getInstrument(), validator);
    emitProcessingList_(os, map, processing_lists, validator);
    emitRunStart_(os, map, validator);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitFileContent_(std::ostream& os, const PeakMapT& map)
  {
    using namespace MzMLWriting;
    // One counter for each scan mode, indexed by the enum value; the range check below keeps a
    // value outside the enum from writing past the end.
    std::vector<std::size_t> mode_counts(InstrumentSettings::SIZE_OF_SCANMODE, 0);
    for (const auto& spectrum : map)
    {
      int mode = spectrum.getInstrumentSettings().getScanMode();
      if (mode >= 0 && mode < InstrumentSettings::SIZE_OF_SCANMODE) ++mode_counts[mode];
    }
    os << indent(2) << "<fileContent>\n";
    // Goes through the term table rather than the spectra, so a mode is listed once however many
    // spectra use it, and in table order. Rows marked READ_ONLY are passed over when writing.
    for (const auto& row : MzMLEnumTerms::scan_modes)
    {
      if (row.use != MzMLEnumTerms::READ_ONLY && mode_counts[row.value] > 0) term(os, 3, row.accession, row.name);
    }
    // The general term stands in for spectra of unknown mode. It is also written when there are no
    // spectra, so that fileContent is not left without a term.
    if (mode_counts[InstrumentSettings::UNKNOWN] > 0 || map.empty()) term(os, 3, "MS:1000294", "mass spectrum");
    os << indent(2) << "</fileContent>\n";
  }

  // Lists the files of the run first, then those of single spectra. A spectrum counts as having a
  // file only if its SourceFile differs from a default one.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFileList_(std::ostream& os, const PeakMapT& map,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const SourceFile default_file;
    std::size_t spectrum_files = 0;
    for (const auto& spectrum : map)
    {
      if (spectrum.getSourceFile() != default_file) ++spectrum_files;
    }
    const auto& run_files = map.getSourceFiles();
    // Leaves the element out altogether, as the schema does not allow an empty sourceFileList.
    if (run_files.empty() && spectrum_files == 0) return;

    os << indent(2) << "<sourceFileList count=\"" << run_files.size() + spectrum_files << "\">\n";
    for (std::size_t j = 0; j < run_files.size(); ++j)
    {
      emitSourceFile_(os, "sf_ru_" + String(static_cast<unsigned long long>(j)), run_files[j], validator);
    }
    // Must use the same test as the counting loop above, or the count would be wrong. The id
    // carries the spectrum's index and not a running number: if only spectra 0 and 5 have files,
    // the ids are sf_sp_0 and sf_sp_5. With one run file as well, the count is 3.
    for (std::size_t i = 0; i < map.size(); ++i)
    {
      if (map[i].getSourceFile() != default_file)
      {
        emitSourceFile_(os, "sf_sp_" + String(static_cast<unsigned long long>(i)), map[i].getSourceFile(), validator);
      }
    }
    os << indent(2) << "</sourceFileList>\n";
  }

  // Writes one contact element per person. Name and affiliation are written even if empty, while
  // address, URL and email appear only when set.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitContacts_(std::ostream& os, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    for (const ContactPerson& contact : map.getContacts())
    {
      os << indent(2) << "<contact>\n";
      term(os, 3, "MS:1000586", "contact name",
           writeXMLEscape(contact.getLastName()) + ", " + writeXMLEscape(contact.getFirstName()));
      term(os, 3, "MS:1000590", "contact affiliation", writeXMLEscape(contact.getInstitution()));
      if (!contact.getAddress().empty()) term(os, 3, "MS:1000587", "contact address", writeXMLEscape(contact.getAddress()));
      if (!contact.getURL().empty()) term(os, 3, "MS:1000588", "contact URL", writeXMLEscape(contact.getURL()));
      if (!contact.getEmail().empty()) term(os, 3, "MS:1000589", "contact email", writeXMLEscape(contact.getEmail()));
      // The schema puts all cvParams before any userParam.
      std::vector<String> cv_lines, user_lines;
      // The meta values are sorted into two groups first instead of being written at once, because
      // contact_info, itself a userParam, has to go between them.
      collectMetaParams_(contact, "/mzML/fileDescription/contact/cvParam/@accession", validator, cv_lines, user_lines);
      writeLines_(os, 3, cv_lines);
      if (!contact.getContactInfo().empty()) userParam(os, 3, "contact_info", contact.getContactInfo());
      writeLines_(os, 3, user_lines);
      os << indent(2) << "</contact>\n";
    }
  }

  // Writes exactly one sample, even if nothing is known about it, because the run element always
  // refers to "sa_0".
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSample_(std::ostream& os, const Sample& sample, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<sampleList count=\"1\">\n";
    os << indent(2) << "<sample id=\"sa_0\" name=\"" << writeXMLEscape(sample.getName()) << "\">\n";
    if (!sample.getNumber().empty()) term(os, 3, "MS:1000001", "sample number", writeXMLEscape(sample.getNumber()));
    term(os, 3, "MS:1000004", "sample mass", sample.getMass(), Unit{"UO:0000021", "gram", "UO"});
    term(os, 3, "MS:1000005", "sample volume", sample.getVolume(), Unit{"UO:0000098", "milliliter", "UO"});
    term(os, 3, "MS:1000006", "sample concentration", sample.getConcentration(),
         Unit{"UO:0000175", "gram per liter", "UO"});
    codeTerm(os, 3, MzMLEnumTerms::sample_states, sample.getState());
    // The schema puts all cvParams before any userParam.
    std::vector<String> cv_lines, user_lines;
    // Collected and not written directly, for the comment is a userParam and has to follow the
    // last cvParam.
    collectMetaParams_(sample, "/mzML/sampleList/sample/cvParam/@accession", validator, cv_lines, user_lines);
    writeLines_(os, 3, cv_lines);
    if (!sample.getComment().empty()) userParam(os, 3, "comment", sample.getComment());
    writeLines_(os, 3, user_lines);
    os << indent(2) << "</sample>\n";
    os << indent(1) << "</sampleList>\n";
  }

  // Gathers the distinct processing lists in order of first appearance, spectra before
  // chromatograms. Two lists are the same only if all their records are equal in the same order.
  // Spectra with lists A, B, A and a chromatogram with B give just A, B.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectProcessingLists_(const PeakMapT& map, ProcessingLists& processing_lists) const
  {
    auto add = [&](const std::vector<DataProcessing>& list) {
      // A linear search is run for each spectrum, so the cost grows with the number of different
      // lists, which is one when all spectra share the same processing.
      if (std::find(processing_lists.begin(), processing_lists.end(), list) == processing_lists.end())
      {
        processing_lists.push_back(list);
      }
    };
    for (const auto& spectrum : map) add(spectrum.getDataProcessing());
    for (const auto& chromatogram : map.getChromatograms()) add(chromatogram.getDataProcessing());
  }

  // Writes the software of the instrument, a default one, and one entry for each processing
  // record. Software shared by several records is repeated, since each record has an id of its
  // own.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftwareList_(std::ostream& os, const PeakMapT& map,
                                                const ProcessingLists& processing_lists,
                                                const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Without processing lists the fictional method of "dp_sp_0" uses "so_default".
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    // Starts at 2 for "so_in_0" and "so_default", which are written in every case. Two entries
    // with 1 and 3 records give a count of 6.
    std::size_t count = 2;
    for (const ProcessingEntry& entry : entries) count += entry.records->size();

    os << indent(1) << "<softwareList count=\"" << count << "\">\n";
    emitSoftware_(os, "so_in_0", map.getInstrument().getSoftware(), validator);
    emitSoftware_(os, "so_default", Software(), validator);
    for (const ProcessingEntry& entry : entries)
    {
      for (std::size_t l = 0; l < entry.records->size(); ++l)
      {
        // The id is built from the entry's id and the position of the record. Record 1 of an entry
        // "dp_sp_0" becomes "so_dp_sp_0_pm_1", so reordering the records changes the ids.
        emitSoftware_(os, "so_" + entry.id + "_pm_" + String(static_cast<unsigned long long>(l)),
                      (*entry.records)[l].getSoftware(), validator);
      }
    }
    os << indent(1) << "</softwareList>\n";
  }

  // Asks processingEntries again with the same arguments as emitSoftwareList_, so both see the
  // same entries. The map and the processing lists must not change between the two calls, or
  // software references could lose their target.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessingList_(std::ostream& os, const PeakMapT& map,
                                                  const ProcessingLists& processing_lists,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    os << indent(1) << "<dataProcessingList count=\"" << entries.size() << "\">\n";
    for (const ProcessingEntry& entry : entries) emitProcessing_(os, entry.id, *entry.records, validator);
    os << indent(1) << "</dataProcessingList>\n";
  }

  // Opens the run and writes its own parameters. The tag stays open, so whatever is written next
  // becomes part of the run.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitRunStart_(std::ostream& os, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<run id=\"ru_0\" defaultInstrumentConfigurationRef=\"ic_0\" sampleRef=\"sa_0\"";
    if (map.getDateTime().isValid())
    {
      String stamp = map.getDateTime().get();
      // XML date-times need a "T" between date and time where the text has a blank. An invalid
      // date drops the attribute, which is optional.
      stamp.substitute(" ", "T");
      os << " startTimeStamp=\"" << writeXMLEscape(stamp) << "\"";
    }
    // The id exists only if emitSourceFileList_ had run files to write; files that belong to
    // single spectra never become the default.
    if (!map.getSourceFiles().empty()) os << " defaultSourceFileRef=\"sf_ru_0\"";
    os << ">\n";
    if (!map.getFractionIdentifier().empty())
    {
      term(os, 2, "MS:1000858", "fraction identifier", writeXMLEscape(map.getFractionIdentifier()));
    }
    emitMetaParams_(os, map, 2, "/mzML/run/cvParam/@accession", validator);
  }

  // ------------------------------------------------------------------ Instrument configuration

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitInstrumentConfiguration_(std::ostream& os, const Instrument& instrument,
                                                           const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<instrumentConfigurationList count=\"1\">\n";
    os << indent(2) << "<instrumentConfiguration id=\"ic_0\">\n";
    // The name is searched among the children of the general "instrument model" term. A result
    // with an empty id means no match, and the general term itself is written instead.
    ControlledVocabulary::CVTerm model = findChildTermByName_("MS:1000031", instrument.getName());
    if (!model.id.empty())
    {
      foundTerm(os, 3, model);
    }
    else
    {
      term(os, 3, "MS:1000031", "instrument model");
    }
    if (!instrument.getCustomizations().empty())
    {
      term(os, 3, "MS:1000032", "customization", writeXMLEscape(instrument.getCustomizations()));
    }
    codeTerm(os, 3, MzMLEnumTerms::ion_optics, instrument.getIonOptics());
    emitMetaParams_(os, instrument, 3, "/mzML/instrumentConfigurationList/instrumentConfiguration/cvParam/@accession",
                    validator);
    emitComponentList_(os, instrument, validator);
    // Points to the first entry of the software list, which emitSoftwareList_ writes from this
    // same instrument.
    os << indent(3) << "<softwareRef ref=\"so_in_0\" />\n";
    os << indent(2) << "</instrumentConfiguration>\n";
    os << indent(1) << "</instrumentConfigurationList>\n";
  }

  // Writes ion sources, analyzers and detectors, in the order the schema fixes. An instrument
  // without components gets no list at all; as soon as it has one, each missing kind is filled
  // with a placeholder.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitComponentList_(std::ostream& os, const Instrument& instrument,
                                                 const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& sources = instrument.getIonSources();
    const auto& analyzers = instrument.getMassAnalyzers();
    const auto& detectors = instrument.getIonDetectors();
    const std::size_t total = sources.size() + analyzers.size() + detectors.size();
    if (total == 0) return;

    // The schema asks for at least one component of each kind: the missing kinds are invented.
    auto invented = [&](const char* element, unsigned int term_depth, const char* accession, const char* name,
                        const char* warning_text) {
      os << indent(4) << "<" << element << " order=\"1234\">\n";
      term(os, term_depth, accession, name);
      os << indent(5) << "<userParam name=\"warning\" type=\"xsd:string\" value=\"" << warning_text << "\" />\n";
      os << indent(4) << "</" << element << ">\n";
    };
    // Adds one for each kind that is missing, matching the placeholders written below. One source,
    // two analyzers and no detector give 3 + 1 = 4.
    const std::size_t count =
        total + (sources.empty() ? 1 : 0) + (analyzers.empty() ? 1 : 0) + (detectors.empty() ? 1 : 0);
    // Common start of the paths handed to the validator; each loop appends its own element name,
    // which has to match the element being written.
    static const String path = "/mzML/instrumentConfigurationList/instrumentConfiguration/componentList/";

    os << indent(3) << "<componentList count=\"" << count << "\">\n";
    for (const IonSource& source : sources)
    {
      os << indent(4) << "<source order=\"" << source.getOrder() << "\">\n";
      codeTerm(os, 5, MzMLEnumTerms::inlet_types, source.getInletType());
      codeTerm(os, 5, MzMLEnumTerms::ionization_methods, source.getIonizationMethod());
      emitMetaParams_(os, source, 5, path + "source/cvParam/@accession", validator);
      os << indent(4) << "</source>\n";
    }
    // The loop above did nothing in this case, so the placeholder takes the place of the sources,
    // ahead of the analyzers.
    if (sources.empty())
    {
      invented("source", 5, "MS:1000446", "fast ion bombardment", "invented ion source, to fulfill mzML schema");
    }
    for (const MassAnalyzer& analyzer : analyzers)
    {
      os << indent(4) << "<analyzer order=\"" << analyzer.getOrder() << "\">\n";
      term(os, 5, "MS:1000014", "accuracy", analyzer.getAccuracy(), Unit{"UO:0000169", "parts per million", "UO"});
      term(os, 5, "MS:1000022", "TOF Total Path Length", analyzer.getTOFTotalPathLength(),
           Unit{"UO:0000008", "meter", "UO"});
      term(os, 5, "MS:1000024", "final MS exponent", analyzer.getFinalMSExponent());
      term(os, 5, "MS:1000025", "magnetic field strength", analyzer.getMagneticFieldStrength(),
           Unit{"UO:0000228", "tesla", "UO"});
      codeTerm(os, 5, MzMLEnumTerms::reflectron_states, analyzer.getReflectronState());
      codeTerm(os, 5, MzMLEnumTerms::analyzer_types, analyzer.getType());
      emitMetaParams_(os, analyzer, 5, path + "analyzer/cvParam/@accession", validator);
      os << indent(4) << "</analyzer>\n";
    }
    // Has to stay between the analyzer loop and the detector loop, so that an invented analyzer
    // also stands before the detectors.
    if (analyzers.empty())
    {
      invented("analyzer", 6, "MS:1000288", "cyclotron", "invented mass analyzer, to fulfill mzML schema");
    }
    for (const IonDetector& detector : detectors)
    {
      os << indent(4) << "<detector order=\"" << detector.getOrder() << "\">\n";
      term(os, 5, "MS:1000028", "detector resolution", detector.getResolution());
      term(os, 5, "MS:1000029", "sampling frequency", detector.getADCSamplingFrequency(),
           Unit{"UO:0000106", "hertz", "UO"});
      codeTerm(os, 5, MzMLEnumTerms::acquisition_modes, detector.getAcquisitionMode());
      codeTerm(os, 5, MzMLEnumTerms::detector_types, detector.getType());
      emitMetaParams_(os, detector, 5, path + "detector/cvParam/@accession", validator);
      os << indent(4) << "</detector>\n";
    }
    // Comes last, just before the closing tag; the same emptiness test is part of the count, so
    // the two must be changed together.
    if (detectors.empty())
    {
      invented("detector", 5, "MS:1000107", "channeltron", "invented ion detector, to fulfill mzML schema");
    }
    os << indent(3) << "</componentList>\n";
  }
}
