/*
 * Turns meta values, processing records, software and source files into cvParam and userParam
 * elements. Meta values are first sorted into two groups by collectMetaParams_ and then written by
 * writeParams_, because the schema wants the cvParams in front; emitMetaParams_ joins both steps
 * for callers with nothing to put in between. A key becomes a cvParam when the vocabulary knows it
 * and the validator accepts it at the given path. The methods for software and source files look
 * up free-text names below a parent term and fall back to a general term when nothing matches.
 */
#pragma once
// MzMLHandler writing: cvParams and userParams of meta values, processing, software and source files.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  // ------------------------------------------------------------------ Parameters

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectMetaParams_(const MetaInfoInterface& meta, const String& path,
                                                 const MzMLValidator& validator, std::vector<MetaParam>& cv_params,
                                                 std::vector<MetaParam>& user_params) const
  {
    // Results are appended in the order getKeys returns the keys. Neither output vector is
    // cleared, so callers pass in empty ones.
    std::vector<String> keys;
    meta.getKeys(keys);
    for (const String& key : keys)
    {
      const DataValue value = meta.getMetaValue(key);
      // For these two keys the term is found through the value, not the key, and the path is not
      // checked.
      if (key == "GO cellular component" || key == "brenda source tissue")
      {
        // The value names a term; a name the vocabularies lack writes nothing.
        String name = value.toString();
        if (vocabulary_.hasTermWithName(name))
        {
          // Stores the address of a term that vocabulary_ owns, so the MetaParam must not outlive
          // it. The empty value makes formatCVParam_ leave out the value attribute, as the term
          // itself already says everything.
          cv_params.push_back({&vocabulary_.getTermByName(name, ""), key, DataValue::EMPTY});
        }
        continue;
      }
      if (vocabulary_.hasTermWithName(key))
      {
        const ControlledVocabulary::CVTerm& found = vocabulary_.getTermByName(key, "");
        // A key that is a known term but not accepted at this path is not lost: it falls through
        // and is stored as a userParam.
        if (termAllowedAt_(found, path, validator))
        {
          cv_params.push_back({&found, key, value});
          continue;
        }
      }
      // The null term is the mark by which writeParams_ recognises a userParam.
      user_params.push_back({nullptr, key, value});
    }
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeParams_(XMLWriter& xml, unsigned int depth,
                                           const std::vector<MetaParam>& params) const
  {
    // Each entry is judged by itself, so the order of cvParams and userParams is up to the caller.
    for (const MetaParam& param : params)
    {
      if (param.term != nullptr)
      {
        formatCVParam_(xml, depth, *param.term, param.value);
        continue;
      }
      const DataValue& value = param.value;
      // Integers and doubles keep their XML type; anything else, lists and empty values included,
      // is declared as a string.
      const char* type = value.valueType() == DataValue::INT_VALUE      ? "xsd:integer"
                         : value.valueType() == DataValue::DOUBLE_VALUE ? "xsd:double"
                                                                        : "xsd:string";
      xml.startAt(depth, "userParam").attribute("name", param.key).attribute("type", type).attribute("value", value).empty();
    }
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitMetaParams_(XMLWriter& xml, const MetaInfoInterface& meta, unsigned int depth,
                                              const String& path, const MzMLValidator& validator) const
  {
    // Saves the key lookup for objects without meta values and writes nothing for them.
    if (meta.isMetaEmpty()) return;
    std::vector<MetaParam> cv_params, user_params;
    collectMetaParams_(meta, path, validator, cv_params, user_params);
    writeParams_(xml, depth, cv_params);
    writeParams_(xml, depth, user_params);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::formatCVParam_(XMLWriter& xml, unsigned int depth,
                                             const ControlledVocabulary::CVTerm& term, const DataValue& value) const
  {
    // The vocabulary reference is the part of the accession before the colon, so "MS:1000586"
    // gives "MS". It has to match an id in the cvList written by emitPreamble_.
    xml.startAt(depth, "cvParam")
        .attribute("cvRef", term.id.prefix(':'))
        .attribute("accession", term.id)
        .attribute("name", term.name);
    // Unit attributes are nested in this check, so a parameter without a value never carries a
    // unit.
    if (!value.isEmpty())
    {
      xml.attribute("value", value);
      if (value.hasUnit())
      {
        // The unit's vocabulary is the accession's prefix before ':' ("UO", "MS").
        const String& unit = value.getUnit();
        // The unit is stored as an accession and its name is looked up. For an accession the
        // vocabulary lacks, the name is written as an empty string.
        xml.attribute("unitAccession", unit)
            .attribute("unitName", vocabulary_.exists(unit) ? vocabulary_.getTerm(unit).name : String())
            .attribute("unitCvRef", unit.prefix(':'));
      }
    }
    xml.empty();
  }

  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::termAllowedAt_(const ControlledVocabulary::CVTerm& term, const String& path,
                                             const MzMLValidator& validator) const
  {
    // Only accession and name are filled in; the decision rests on these two and the path.
    SemanticValidator::CVTerm candidate;
    candidate.accession = term.id;
    candidate.name = term.name;
    return validator.locateTerm(path, candidate);
  }

  template <typename PeakMapT>
  ControlledVocabulary::CVTerm MzMLHandler<PeakMapT>::findChildTermByName_(const String& parent_accession,
                                                                           const String& name) const
  {
    // A default term, whose id is empty, is the sign for "not found", and callers test the id. An
    // empty name gets that answer without a search.
    if (name.empty()) return ControlledVocabulary::CVTerm();
    // The set is sorted by accession, so if two terms share a name, the one with the lower
    // accession string wins on every run. It is built anew for each call.
    std::set<String> descendants;
    vocabulary_.getAllChildTerms(descendants, parent_accession);
    for (const String& accession : descendants)
    {
      const ControlledVocabulary::CVTerm& candidate = vocabulary_.getTerm(accession);
      // The match is exact, including case and blanks, which is why some callers try several
      // spellings. The term is returned as a copy.
      if (candidate.name == name) return candidate;
    }
    return ControlledVocabulary::CVTerm();
  }

  // ------------------------------------------------------------------ Processing, software, source files

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessing_(XMLWriter& xml, const String& id,
                                              const std::vector<DataProcessing>& records,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(2, "dataProcessing").attribute("id", id).open();
    // An empty list still gets one method, tied to "so_default", which emitSoftwareList_ always
    // writes. The loop below then does nothing.
    if (records.empty())
    {
      xml.startAt(3, "processingMethod").attribute("order", "0").attribute("softwareRef", "so_default").open();
      term(xml, 4, "MS:1000544", "Conversion to mzML");
      userParam(xml, 4, "warning", "fictional processing method used to fulfill format requirements");
      xml.endAt(3);
    }
    for (std::size_t i = 0; i < records.size(); ++i)
    {
      const DataProcessing& record = records[i];
      // The software reference repeats the id made in emitSoftwareList_: the second record of
      // "dp_sp_0" refers to "so_dp_sp_0_pm_1".
      xml.startAt(3, "processingMethod")
          .attribute("order", "0")
          .attribute("softwareRef", "so_" + id + "_pm_" + String(static_cast<unsigned long long>(i)))
          .open();
      bool any_action = false;
      // One record can hold several actions, and each writes its own term. They come out in table
      // order, not in the order they were added.
      for (const auto& row : MzMLEnumTerms::processing_actions)
      {
        if (row.use != MzMLEnumTerms::READ_ONLY && record.getProcessingActions().count(row.value) > 0)
        {
          term(xml, 4, row.accession, row.name);
          any_action = true;
        }
      }
      // Without a writable action the general parent term is used, so that the method still says
      // what kind of step it is.
      if (!any_action) term(xml, 4, "MS:1000543", "data processing action");
      if (record.getCompletionTime().isValid())
      {
        term(xml, 4, "MS:1000747", "completion time", String(record.getCompletionTime().toString("yyyy-MM-dd+hh:mm")));
      }
      emitMetaParams_(xml, record, 4, "/mzML/dataProcessingList/dataProcessing/processingMethod/cvParam/@accession",
                      validator);
      xml.endAt(3);
    }
    xml.endAt(2);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftware_(XMLWriter& xml, const String& id, const Software& software,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(2, "software").attribute("id", id).attribute("version", software.getVersion()).open(Close::spaced);
    // Tries the plain name first, then two variants with a fixed suffix or prefix. Each further
    // lookup runs only while nothing has been found, so an exact match takes precedence.
    ControlledVocabulary::CVTerm found = findChildTermByName_("MS:1000531", software.getName());
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", software.getName() + " software");
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", "VELT " + software.getName());
    // Reached when the name is that of the general term itself. It gets an empty value, whereas
    // the last branch uses the same term to keep a name the vocabulary does not know.
    if (found.id == "MS:1000799")
    {
      term(xml, 3, "MS:1000799", "custom unreleased software tool", "");
    }
    else if (!found.id.empty())
    {
      foundTerm(xml, 3, found);
    }
    else
    {
      term(xml, 3, "MS:1000799", "custom unreleased software tool", software.getName());
    }
    emitMetaParams_(xml, software, 3, "/mzML/Software/cvParam/@accession", validator);
    xml.endAt(2);
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFile_(XMLWriter& xml, const String& id, const SourceFile& source_file,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    xml.startAt(3, "sourceFile")
        .attribute("id", id)
        .attribute("name", source_file.getNameOfFile())
        .attribute("location", source_file.getPathToFile())
        .open();
    // Each case writes exactly one checksum term. A file without a known checksum type gets the
    // SHA-1 term with an empty value.
    switch (source_file.getChecksumType())
    {
      case SourceFile::SHA1: term(xml, 4, "MS:1000569", "SHA-1", source_file.getChecksum()); break;
      case SourceFile::MD5: term(xml, 4, "MS:1000568", "MD5", source_file.getChecksum()); break;
      default: term(xml, 4, "MS:1000569", "SHA-1", "");
    }
    const String& file_type = source_file.getFileType();
    ControlledVocabulary::CVTerm format = findChildTermByName_("MS:1000560", file_type);
    // The second attempt swaps the ending "file" for "format": "mzML file" has 9 characters, its
    // first 5 are kept, and the search is for "mzML format". The suffix test also ensures that
    // there are 4 characters to cut off.
    if (format.id.empty() && file_type.hasSuffix("file"))
    {
      format = findChildTermByName_("MS:1000560", file_type.prefix(file_type.size() - 4) + "format");
    }
    if (!format.id.empty())
    {
      foundTerm(xml, 4, format);
    }
    else
    {
      term(xml, 4, "MS:1000564", "PSI mzData format");
    }
    // Looked up like the file format but without a second spelling. An empty or unknown type falls
    // back to the general spectrum identifier format, so one such term is always present.
    ControlledVocabulary::CVTerm native_format = findChildTermByName_("MS:1000767", source_file.getNativeIDType());
    if (!native_format.id.empty())
    {
      foundTerm(xml, 4, native_format);
    }
    else
    {
      term(xml, 4, "MS:1000777", "spectrum identifier nativeID format");
    }
    emitMetaParams_(xml, source_file, 4, "/mzML/fileDescription/sourceFileList/sourceFile/cvParam/@accession",
                    validator);
    xml.endAt(3);
  }
}
