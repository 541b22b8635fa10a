/*
 * Holds the element vocabulary of mzIdentML as one constant table. Each row ties an identifier to
 * the tag name found in the document and to the names of the elements that may contain it. Through
 * these parent names the rows describe the whole hierarchy, from the root MzIdentML down to leaves
 * such as Seq or cvParam. Nothing is parsed here: callers get a reference to the table through a
 * single function, and the table is built when that function is first called.
 */
#include "MzIdentMLElements.h"

namespace Tarvex::Internal::MzIdentML
{
  // The parent column refers to other rows by tag name, so a path can be followed upwards:
  // Modification stands in Peptide, Peptide in SequenceCollection, and that in MzIdentML, whose
  // empty parent text marks it as the root. Renaming an element therefore means changing its own
  // row and each parent list that mentions it. A new element that may hold parameters also has to
  // be added to the lists of cvParam and userParam. These two lists differ, FileFormat for example
  // being only in the first, so they cannot be copied from one another.
  const XMLElementTable& elements()
  {
    // Being a function-local static, the table is built once, on the first call, and C++
    // guarantees this also when several threads call at the same time. Several parents are
    // separated by a blank, as in the row of Threshold. Long lists are split into adjacent
    // literals, which the language joins without adding anything, so each piece but the last must
    // end with a blank: without it, DatabaseName and EnzymeName in the cvParam row would merge
    // into one unknown name. XML names are case-sensitive, so the lower-case start of cv, cvList,
    // cvParam and userParam must stay.
    static const XMLElementTable table(
        "an mzIdentML document",
        {
         {ADDITIONAL_SEARCH_PARAMS, u"AdditionalSearchParams", u"SpectrumIdentificationProtocol"},
         {AFFILIATION, u"Affiliation", u"Person"},
         {AMBIGUOUS_RESIDUE, u"AmbiguousResidue", u"MassTable"},
         {ANALYSIS_COLLECTION, u"AnalysisCollection", u"MzIdentML"},
         {ANALYSIS_DATA, u"AnalysisData", u"DataCollection"},
         {ANALYSIS_PARAMS, u"AnalysisParams", u"ProteinDetectionProtocol"},
         {ANALYSIS_PROTOCOL_COLLECTION, u"AnalysisProtocolCollection", u"MzIdentML"},
         {ANALYSIS_SAMPLE_COLLECTION, u"AnalysisSampleCollection", u"MzIdentML"},
         {ANALYSIS_SOFTWARE, u"AnalysisSoftware", u"AnalysisSoftwareList"},
         {ANALYSIS_SOFTWARE_LIST, u"AnalysisSoftwareList", u"MzIdentML"},
         {AUDIT_COLLECTION, u"AuditCollection", u"MzIdentML"},
         {BIBLIOGRAPHIC_REFERENCE, u"BibliographicReference", u"MzIdentML"},
         {CONTACT_ROLE, u"ContactRole", u"AnalysisSoftware Provider Sample"},
         {CUSTOMIZATIONS, u"Customizations", u"AnalysisSoftware"},
         {CV, u"cv", u"cvList"},
         {CV_LIST, u"cvList", u"MzIdentML"},
         {CV_PARAM, u"cvParam", u"AdditionalSearchParams AmbiguousResidue AnalysisParams DBSequence DatabaseName "
                                u"EnzymeName Exclude FileFormat FilterType FragmentTolerance Include IonType MassTable "
                                u"Measure Modification Organization ParentTolerance Peptide PeptideEvidence Person "
                                u"ProteinAmbiguityGroup ProteinDetectionHypothesis ProteinDetectionList Role Sample "
                                u"SearchDatabase SearchModification SearchType SoftwareName SourceFile "
                                u"SpecificityRules SpectrumIDFormat SpectrumIdentificationItem "
                                u"SpectrumIdentificationList SpectrumIdentificationResult Threshold TranslationTable"},
         {DATABASE_FILTERS, u"DatabaseFilters", u"SpectrumIdentificationProtocol"},
         {DATABASE_NAME, u"DatabaseName", u"SearchDatabase"},
         {DATABASE_TRANSLATION, u"DatabaseTranslation", u"SpectrumIdentificationProtocol"},
         {DATA_COLLECTION, u"DataCollection", u"MzIdentML"},
         {DB_SEQUENCE, u"DBSequence", u"SequenceCollection"},
         {ENZYME, u"Enzyme", u"Enzymes"},
         {ENZYME_NAME, u"EnzymeName", u"Enzyme"},
         {ENZYMES, u"Enzymes", u"SpectrumIdentificationProtocol"},
         {EXCLUDE, u"Exclude", u"Filter"},
         {EXTERNAL_FORMAT_DOCUMENTATION, u"ExternalFormatDocumentation", u"SearchDatabase SourceFile SpectraData"},
         {FILE_FORMAT, u"FileFormat", u"SearchDatabase SourceFile SpectraData"},
         {FILTER, u"Filter", u"DatabaseFilters"},
         {FILTER_TYPE, u"FilterType", u"Filter"},
         {FRAGMENT_ARRAY, u"FragmentArray", u"IonType"},
         {FRAGMENTATION, u"Fragmentation", u"SpectrumIdentificationItem"},
         {FRAGMENTATION_TABLE, u"FragmentationTable", u"SpectrumIdentificationList"},
         {FRAGMENT_TOLERANCE, u"FragmentTolerance", u"SpectrumIdentificationProtocol"},
         {INCLUDE, u"Include", u"Filter"},
         {INPUTS, u"Inputs", u"DataCollection"},
         {INPUT_SPECTRA, u"InputSpectra", u"SpectrumIdentification"},
         {INPUT_SPECTRUM_IDENTIFICATIONS, u"InputSpectrumIdentifications", u"ProteinDetection"},
         {ION_TYPE, u"IonType", u"Fragmentation"},
         {MASS_TABLE, u"MassTable", u"SpectrumIdentificationProtocol"},
         {MEASURE, u"Measure", u"FragmentationTable"},
         {MODIFICATION, u"Modification", u"Peptide"},
         {MODIFICATION_PARAMS, u"ModificationParams", u"SpectrumIdentificationProtocol"},
         {MZ_IDENT_ML, u"MzIdentML", u""},
         {ORGANIZATION, u"Organization", u"AuditCollection"},
         {PARENT, u"Parent", u"Organization"},
         {PARENT_TOLERANCE, u"ParentTolerance", u"SpectrumIdentificationProtocol"},
         {PEPTIDE, u"Peptide", u"SequenceCollection"},
         {PEPTIDE_EVIDENCE, u"PeptideEvidence", u"SequenceCollection"},
         {PEPTIDE_EVIDENCE_REF, u"PeptideEvidenceRef", u"SpectrumIdentificationItem"},
         {PEPTIDE_HYPOTHESIS, u"PeptideHypothesis", u"ProteinDetectionHypothesis"},
         {PEPTIDE_SEQUENCE, u"PeptideSequence", u"Peptide"},
         {PERSON, u"Person", u"AuditCollection"},
         {PROTEIN_AMBIGUITY_GROUP, u"ProteinAmbiguityGroup", u"ProteinDetectionList"},
         {PROTEIN_DETECTION, u"ProteinDetection", u"AnalysisCollection"},
         {PROTEIN_DETECTION_HYPOTHESIS, u"ProteinDetectionHypothesis", u"ProteinAmbiguityGroup"},
         {PROTEIN_DETECTION_LIST, u"ProteinDetectionList", u"AnalysisData"},
         {PROTEIN_DETECTION_PROTOCOL, u"ProteinDetectionProtocol", u"AnalysisProtocolCollection"},
         {PROVIDER, u"Provider", u"MzIdentML"},
         {RESIDUE, u"Residue", u"MassTable"},
         {ROLE, u"Role", u"ContactRole"},
         {SAMPLE, u"Sample", u"AnalysisSampleCollection"},
         {SEARCH_DATABASE, u"SearchDatabase", u"Inputs"},
         {SEARCH_DATABASE_REF, u"SearchDatabaseRef", u"SpectrumIdentification"},
         {SEARCH_MODIFICATION, u"SearchModification", u"ModificationParams"},
         {SEARCH_TYPE, u"SearchType", u"SpectrumIdentificationProtocol"},
         {SEQ, u"Seq", u"DBSequence"},
         {SEQUENCE_COLLECTION, u"SequenceCollection", u"MzIdentML"},
         {SITE_REGEXP, u"SiteRegexp", u"Enzyme"},
         {SOFTWARE_NAME, u"SoftwareName", u"AnalysisSoftware"},
         {SOURCE_FILE, u"SourceFile", u"Inputs"},
         {SPECIFICITY_RULES, u"SpecificityRules", u"SearchModification"},
         {SPECTRA_DATA, u"SpectraData", u"Inputs"},
         {SPECTRUM_IDENTIFICATION, u"SpectrumIdentification", u"AnalysisCollection"},
         {SPECTRUM_IDENTIFICATION_ITEM, u"SpectrumIdentificationItem", u"SpectrumIdentificationResult"},
         {SPECTRUM_IDENTIFICATION_ITEM_REF, u"SpectrumIdentificationItemRef", u"PeptideHypothesis"},
         {SPECTRUM_IDENTIFICATION_LIST, u"SpectrumIdentificationList", u"AnalysisData"},
         {SPECTRUM_IDENTIFICATION_PROTOCOL, u"SpectrumIdentificationProtocol", u"AnalysisProtocolCollection"},
         {SPECTRUM_IDENTIFICATION_RESULT, u"SpectrumIdentificationResult", u"SpectrumIdentificationList"},
         {SPECTRUM_ID_FORMAT, u"SpectrumIDFormat", u"SpectraData"},
         {SUB_SAMPLE, u"SubSample", u"Sample"},
         {SUBSTITUTION_MODIFICATION, u"SubstitutionModification", u"Peptide"},
         {THRESHOLD, u"Threshold", u"ProteinDetectionProtocol SpectrumIdentificationProtocol"},
         {TRANSLATION_TABLE, u"TranslationTable", u"DatabaseTranslation"},
         {USER_PARAM, u"userParam", u"AdditionalSearchParams AmbiguousResidue AnalysisParams DBSequence DatabaseName "
                                    u"EnzymeName Exclude FilterType Include IonType MassTable Organization Peptide "
                                    u"PeptideEvidence Person ProteinAmbiguityGroup ProteinDetectionHypothesis "
                                    u"ProteinDetectionList Sample SearchType SoftwareName SourceFile "
                                    u"SpectrumIdentificationItem SpectrumIdentificationList "
                                    u"SpectrumIdentificationResult Threshold"},
        },
        XMLElementTable::Unknown::SKIP, true);
    // The reference stays valid until static objects are destroyed at program exit, so callers may
    // keep it during normal operation. All of them share this one object, which is const and
    // cannot be extended at run time.
    return table;
  }
}
