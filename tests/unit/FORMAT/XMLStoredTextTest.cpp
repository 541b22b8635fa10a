// Texts in every XML format: what XML 1.0 cannot hold fails the store, naming the element and
// the attribute, and keeps the old file; any other text reads back as it was written.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  /// One place of one format that takes a text from the data.
  struct Format
  {
    // Name of the file inside the test's folder. The names must differ between formats, because
    // the final count of files relies on one file per format.
    const char* file;
    /// Where the message says the text was: "attribute 'a' of the element 'e'".
    const char* place;
    // Puts the text into a fresh object and stores that, so nothing carries over from one text to
    // the next.
    std::function<void(const std::string& path, const std::string& text)> store;
    // Reads the file into a fresh object and returns the same field that `store` filled.
    std::function<std::string(const std::string& path)> load;
  };

  // One entry per format. A new format needs a store and a load that use the same field, and a
  // `place` naming the attribute where that field ends up in the file.
  std::vector<Format> formats()
  {
    std::vector<Format> all;
    all.push_back({"run.mzML", "attribute 'name' of the element 'sample'",
                   [](const std::string& path, const std::string& text) {
                     PeakMap map;
                     map.getSample().setName(text);
                     MzMLFile file;
                     // Switches the progress output off, which would otherwise mix with the test's
                     // own.
                     file.setLogType(ProgressLogger::NONE);
                     file.store(path, map);
                   },
                   [](const std::string& path) {
                     PeakMap map;
                     MzMLFile file;
                     file.setLogType(ProgressLogger::NONE);
                     file.load(path, map);
                     return std::string(map.getSample().getName());
                   }});
    all.push_back({"map.featureXML", "attribute 'value' of the element 'meta'",
                   [](const std::string& path, const std::string& text) {
                     FeatureMap map;
                     map.setMetaValue("note", text);
                     FeatureXMLFile().store(path, map);
                   },
                   [](const std::string& path) {
                     FeatureMap map;
                     FeatureXMLFile().load(path, map);
                     return std::string(map.getMetaValue("note").toString());
                   }});
    all.push_back({"db.consensusXML", "attribute 'filename' of the element 'fileDescription'",
                   [](const std::string& path, const std::string& text) {
                     ConsensusMap map;
                     // The new map has no description for index 0, so operator[] adds it; the load
                     // below uses at(0), which throws if the description got lost instead of
                     // adding an empty one.
                     map.getFileDescriptions()[0].filename = text;
                     ConsensusXMLFile().store(path, map);
                   },
                   [](const std::string& path) {
                     ConsensusMap map;
                     ConsensusXMLFile().load(path, map);
                     return std::string(map.getFileDescriptions().at(0).filename);
                   }});
    all.push_back({"ids.idXML", "attribute 'accession' of the element 'ProteinHit'",
                   [](const std::string& path, const std::string& text) {
                     ProteinIdentification run;
                     ProteinHit hit;
                     hit.setAccession(text);
                     run.insertHit(hit);
                     IdXMLFile().store(path, {run}, {});
                   },
                   [](const std::string& path) {
                     std::vector<ProteinIdentification> proteins;
                     std::vector<PeptideIdentification> peptides;
                     IdXMLFile().load(path, proteins, peptides);
                     // The at() calls turn a lost run or hit into an exception, where plain
                     // indexing would read past the end.
                     return std::string(proteins.at(0).getHits().at(0).getAccession());
                   }});
    all.push_back({"ids.mzid", "attribute 'spectrumID' of the element 'SpectrumIdentificationResult'",
                   [](const std::string& path, const std::string& text) {
                     PeptideIdentification id;
                     id.setMetaValue(MetaValueKeys::spectrum_reference, text);
                     MzIdentMLFile().store(path, {}, {id});
                   },
                   [](const std::string& path) {
                     std::vector<ProteinIdentification> proteins;
                     std::vector<PeptideIdentification> peptides;
                     MzIdentMLFile().load(path, proteins, peptides);
                     return std::string(peptides.at(0).getMetaValue(MetaValueKeys::spectrum_reference).toString());
                   }});
    all.push_back({"tool.ini", "attribute 'value' of the element 'ITEM'",
                   [](const std::string& path, const std::string& text) {
                     Param param;
                     param.setValue("tool:label", text);
                     ParamXMLFile().store(path, param);
                   },
                   [](const std::string& path) {
                     Param param;
                     ParamXMLFile().load(path, param);
                     return std::string(param.getValue("tool:label").toString());
                   }});
    return all;
  }

  std::size_t filesIn(const std::string& folder)
  {
    // Counts the direct entries of the folder; the empty braces stand for the default-constructed
    // iterator, which marks the end.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
}

TEST(XMLStoredText, TextXMLCannotHoldFailsTheStoreAndKeepsTheOldFile)
{
  // Control characters come first, then malformed UTF-8: a continuation byte without a lead, lead
  // bytes without their continuation, '/' spelt in two bytes, the surrogate U+D800 and the
  // noncharacter U+FFFF. The first text needs its length of 8, because a string built from the
  // bare literal would end at the NUL after 3 characters.
  const std::string refused[] = {
      std::string("nul\0byte", 8), "bell\x07", "escape \x1b[31m", "lone \x80 byte", "latin-1 caf\xe9",
      "cut \xc3", "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "nonchar \xef\xbf\xbf",
  };
  TempDirectory folder;
  for (const Format& format : formats())
  {
    // Written once per format and not renewed between texts, so the file has to survive the whole
    // series of failed stores.
    const std::string path = folder.write(format.file, "previous content");
    for (const std::string& text : refused)
    {
      SCOPED_TRACE(std::string(format.file) + ": " + text);
      try
      {
        format.store(path, text);
        // Records the failure and goes on, so one accepted text does not hide the results for the
        // others.
        ADD_FAILURE() << "stored";
      }
      catch (const Exception::UnableToCreateFile& e)
      {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(format.place), std::string::npos) << message;
      }
      // A store that truncated the target before it met the bad text would fail here, even though
      // it throws correctly.
      EXPECT_EQ(readFile(path), "previous content");
    }
  }
  // Every format owns exactly one file by now, so a higher count means that a failed store left
  // something behind.
  EXPECT_EQ(filesIn(folder.path()), formats().size()) << "no temporary file is left";
}

TEST(XMLStoredText, OtherTextsReadBackUnchanged)
{
  // The first text has UTF-8 sequences of two, three and four bytes. The last matters because an
  // XML parser turns a literal tab, line feed or carriage return in an attribute into a blank;
  // they survive only when written as character references.
  const std::string texts[] = {
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "markup <&> \"double\" 'single'",
      "tab\tline\nreturn\rend",
  };
  TempDirectory folder;
  for (const Format& format : formats())
  {
    for (const std::string& text : texts)
    {
      SCOPED_TRACE(std::string(format.file) + ": " + text);
      // The path stays the same for all texts of a format, so from the second text on the store
      // also replaces an existing file.
      const std::string path = folder.file(format.file);
      format.store(path, text);
      EXPECT_EQ(format.load(path), text);
    }
  }
}
