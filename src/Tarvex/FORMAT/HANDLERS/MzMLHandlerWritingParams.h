/*
 * Turns meta values and the records of processing, software and source files into mzML elements on
 * an output stream. emitMetaParams_ sorts each meta value into a cvParam or a userParam line,
 * asking the vocabulary for a term of that name and the validator whether the term may stand at
 * the given element path. The three element writers put their own terms first and pass the object
 * to emitMetaParams_ just before the closing tag. They match free-text names to terms through
 * findChildTermByName_, whose result has an empty id when nothing matches and then leads to a
 * fallback term.
 */
#pragma once
// MzMLHandler writing: cvParams and userParams of meta values, processing, software and source files.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Parameters

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectMetaParams_(const MetaInfoInterface& meta, const String& path,
                                                 const MzMLValidator& validator, std::vector<String>& cv_lines,
                                                 std::vector<String>& user_lines) const
  {
    // The lines are collected in two lists because keys of both kinds come mixed, while the mzML
    // schema wants the cvParams of an element before its userParams.
    std::vector<String> keys;
    meta.getKeys(keys);
    for (const String& key : keys)
    {
      const DataValue& value = meta.getMetaValue(key);
      // For these two keys the value, not the key, is the term name, so the cvParam carries no
      // value. The path is not checked here, and the continue keeps both keys from ever becoming a
      // userParam.
      if (key == "GO cellular component" || key == "brenda source tissue")
      {
        // The value names a term; a name the vocabularies lack writes nothing.
        String name = value.toString();
        if (vocabulary_.hasTermWithName(name))
        {
          cv_lines.push_back(formatCVParam_(vocabulary_.getTermByName(name, ""), DataValue::EMPTY));
        }
        continue;
      }
      if (vocabulary_.hasTermWithName(key))
      {
        const ControlledVocabulary::CVTerm& found = vocabulary_.getTermByName(key, "");
        // A key that names a term which is not allowed at this path falls through to the userParam
        // below, so its value is still written.
        if (termAllowedAt_(found, path, validator))
        {
          cv_lines.push_back(formatCVParam_(found, value));
          continue;
        }
      }
      // Only integers and doubles get a numeric type; every other value type is declared as
      // xsd:string. An integer 5 is thus announced as xsd:integer.
      const char* type = value.valueType() == DataValue::INT_VALUE      ? "xsd:integer"
                         : value.valueType() == DataValue::DOUBLE_VALUE ? "xsd:double"
                                                                        : "xsd:string";
      user_lines.push_back("<userParam name=\"" + writeXMLEscape(key) + "\" type=\"" + type + "\" value=\"" +
                           writeXMLEscape(MzMLWriting::valueText(value)) + "\"/>\n");
    }
  }

  // Adds only the indent: each line must already end in its newline, as those from
  // collectMetaParams_ do. An empty list writes nothing.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeLines_(std::ostream& os, unsigned int depth, const std::vector<String>& lines)
  {
    for (const String& line : lines) os << MzMLWriting::indent(depth) << line;
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitMetaParams_(std::ostream& os, const MetaInfoInterface& meta, unsigned int depth,
                                              const String& path, const MzMLValidator& validator) const
  {
    if (meta.isMetaEmpty()) return;
    std::vector<String> cv_lines, user_lines;
    collectMetaParams_(meta, path, validator, cv_lines, user_lines);
    writeLines_(os, depth, cv_lines);
    writeLines_(os, depth, user_lines);
  }

  // The vocabulary reference is cut from the accession, so "MS:1000511" gives the cvRef "MS". The
  // result ends in a newline and has no indent, which writeLines_ adds.
  template <typename PeakMapT>
  String MzMLHandler<PeakMapT>::formatCVParam_(const ControlledVocabulary::CVTerm& term, const DataValue& value) const
  {
    String line = "<cvParam cvRef=\"" + term.id.prefix(':') + "\" accession=\"" + term.id + "\" name=\"" +
                  writeXMLEscape(term.name) + "\"";
    // An empty value leaves out the value attribute and any unit with it; collectMetaParams_
    // passes DataValue::EMPTY to get such a bare term.
    if (!value.isEmpty())
    {
      line += " value=\"" + writeXMLEscape(MzMLWriting::valueText(value)) + "\"";
      if (value.hasUnit())
      {
        // The unit's vocabulary is the accession's prefix before ':' ("UO", "MS").
        const String& unit = value.getUnit();
        // The exists test comes first so that getTerm is asked only for known accessions. An
        // unknown unit keeps its accession and gets an empty unitName.
        String unit_name = vocabulary_.exists(unit) ? vocabulary_.getTerm(unit).name : String();
        line += " unitAccession=\"" + writeXMLEscape(unit) + "\" unitName=\"" + writeXMLEscape(unit_name) +
                "\" unitCvRef=\"" + writeXMLEscape(unit.prefix(':')) + "\"";
      }
    }
    return line + "/>\n";
  }

  // The candidate carries only accession and name, so the answer depends on the term and the path,
  // not on the meta value or its unit.
  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::termAllowedAt_(const ControlledVocabulary::CVTerm& term, const String& path,
                                             const MzMLValidator& validator) const
  {
    SemanticValidator::CVTerm candidate;
    candidate.accession = term.id;
    candidate.name = term.name;
    return validator.locateTerm(path, candidate);
  }

  // Searches the terms below the parent for an exact name and returns a copy. Callers must test
  // the id for being empty, which marks both an empty name and a name without a match. The set of
  // descendants is gathered anew on each call.
  template <typename PeakMapT>
  ControlledVocabulary::CVTerm MzMLHandler<PeakMapT>::findChildTermByName_(const String& parent_accession,
                                                                           const String& name) const
  {
    if (name.empty()) return ControlledVocabulary::CVTerm();
    std::set<String> descendants;
    vocabulary_.getAllChildTerms(descendants, parent_accession);
    // The set is sorted by accession, so if two descendants share a name, the one whose accession
    // sorts first wins.
    for (const String& accession : descendants)
    {
      const ControlledVocabulary::CVTerm& candidate = vocabulary_.getTerm(accession);
      if (candidate.name == name) return candidate;
    }
    return ControlledVocabulary::CVTerm();
  }

  // ------------------------------------------------------------------ Processing, software, source files

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessing_(std::ostream& os, const String& id,
                                              const std::vector<DataProcessing>& records,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(2) << "<dataProcessing id=\"" << id << "\">\n";
    if (records.empty())
    {
      // The schema requires at least one processingMethod, so an empty list gets a placeholder.
      // Its softwareRef needs a software element with the id so_default in the same document.
      os << indent(3) << "<processingMethod order=\"0\" softwareRef=\"so_default\">\n";
      term(os, 4, "MS:1000544", "Conversion to mzML");
      os << indent(4) << "<userParam name=\"warning\" type=\"xsd:string\" "
                         "value=\"fictional processing method used to fulfill format requirements\" />\n";
      os << indent(3) << "</processingMethod>\n";
    }
    for (std::size_t i = 0; i < records.size(); ++i)
    {
      const DataProcessing& record = records[i];
      // The reference is built from the list id and the record's position: id "dp_sp_0" and i = 1
      // give "so_dp_sp_0_pm_1". The software elements must be written under ids of the same form,
      // or the reference points nowhere.
      os << indent(3) << "<processingMethod order=\"0\" softwareRef=\"so_" << id << "_pm_" << i << "\">\n";
      bool any_action = false;
      for (const auto& row : MzMLEnumTerms::processing_actions)
      {
        // Going through the table instead of the record's set gives the actions in table order.
        // Rows marked READ_ONLY are not used for writing.
        if (row.use != MzMLEnumTerms::READ_ONLY && record.getProcessingActions().count(row.value) > 0)
        {
          term(os, 4, row.accession, row.name);
          any_action = true;
        }
      }
      // The flag tells whether a row was written, not whether the record has actions, so a record
      // whose actions match only READ_ONLY rows also gets this general term.
      if (!any_action) term(os, 4, "MS:1000543", "data processing action");
      if (record.getCompletionTime().isValid())
      {
        term(os, 4, "MS:1000747", "completion time",
             writeXMLEscape(record.getCompletionTime().toString("yyyy-MM-dd+hh:mm")));
      }
      // Comes after the fixed terms because it may write userParams, which no cvParam may follow.
      emitMetaParams_(os, record, 4, "/mzML/dataProcessingList/dataProcessing/processingMethod/cvParam/@accession",
                      validator);
      os << indent(3) << "</processingMethod>\n";
    }
    os << indent(2) << "</dataProcessing>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftware_(std::ostream& os, const String& id, const Software& software,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(2) << "<software id=\"" << id << "\" version=\"" << writeXMLEscape(software.getVersion()) << "\" >\n";
    // Three spellings are tried in turn, each only if the one before failed: for the name "Abc"
    // these are "Abc", "Abc software" and "VELT Abc".
    ControlledVocabulary::CVTerm found = findChildTermByName_("MS:1000531", software.getName());
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", software.getName() + " software");
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", "VELT " + software.getName());
    // The name matched the custom tool term itself, so repeating it as the value would add
    // nothing.
    if (found.id == "MS:1000799")
    {
      term(os, 3, "MS:1000799", "custom unreleased software tool", "");
    }
    else if (!found.id.empty())
    {
      foundTerm(os, 3, found);
    }
    else
    {
      // An unknown tool keeps its name as the value of the custom tool term.
      term(os, 3, "MS:1000799", "custom unreleased software tool", writeXMLEscape(software.getName()));
    }
    emitMetaParams_(os, software, 3, "/mzML/Software/cvParam/@accession", validator);
    os << indent(2) << "</software>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFile_(std::ostream& os, const String& id, const SourceFile& source_file,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(3) << "<sourceFile id=\"" << id << "\" name=\"" << writeXMLEscape(source_file.getNameOfFile())
       << "\" location=\"" << writeXMLEscape(source_file.getPathToFile()) << "\">\n";
    switch (source_file.getChecksumType())
    {
      case SourceFile::SHA1: term(os, 4, "MS:1000569", "SHA-1", writeXMLEscape(source_file.getChecksum())); break;
      case SourceFile::MD5: term(os, 4, "MS:1000568", "MD5", writeXMLEscape(source_file.getChecksum())); break;
      // Without a known checksum type the SHA-1 term is still written, with an empty value, so
      // each source file has a checksum term.
      default: term(os, 4, "MS:1000569", "SHA-1", "");
    }
    const String& file_type = source_file.getFileType();
    ControlledVocabulary::CVTerm format = findChildTermByName_("MS:1000560", file_type);
    if (format.id.empty() && file_type.hasSuffix("file"))
    {
      // The vocabulary names end in "format" where the stored type may end in "file". For "mzML
      // file", 9 characters long, prefix(5) keeps "mzML " and the search is for "mzML format".
      format = findChildTermByName_("MS:1000560", file_type.prefix(file_type.size() - 4) + "format");
    }
    if (!format.id.empty())
    {
      foundTerm(os, 4, format);
    }
    else
    {
      term(os, 4, "MS:1000564", "PSI mzData format");
    }
    // An empty or unknown native ID type finds no term and gets the parent term MS:1000777 or its
    // like from the branch below.
    ControlledVocabulary::CVTerm native_format = findChildTermByName_("MS:1000767", source_file.getNativeIDType());
    if (!native_format.id.empty())
    {
      foundTerm(os, 4, native_format);
    }
    else
    {
      term(os, 4, "MS:1000777", "spectrum identifier nativeID format");
    }
    emitMetaParams_(os, source_file, 4, "/mzML/fileDescription/sourceFileList/sourceFile/cvParam/@accession",
                    validator);
    os << indent(3) << "</sourceFile>\n";
  }
}
