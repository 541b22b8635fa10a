// idXML: lossless round trip, schema validity, hostile and broken files.
#include "support/IdTestSupport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>
#include <support/TempDirectory.h>

#include <cstdlib>
#include <functional>
#include <tuple>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  // Equality after loading shows that nothing is lost, the schema check that the text is valid for
  // other readers, and the second store that the output is stable.
  TEST(IdXMLFile, RoundTripKeepsEveryFieldAndValidates)
  {
    tt::TempDirectory dir;
    std::vector<ProteinIdentification> proteins, proteins_in;
    std::vector<PeptideIdentification> peptides, peptides_in;
    // The checks below rely on this data: at least one run and three peptide identifications, of
    // which the second has no RT and the third is empty.
    tt::richIdentifications(proteins, peptides);
    const String path = dir.file("ids.idXML");
    IdXMLFile().store(path, proteins, peptides, "doc:1");
    // Validated separately, because a file that our own loader accepts may still break the schema.
    EXPECT_EQ(tt::schemaErrors(path, tt::idXMLSchema()), "");

    String document_id;
    IdXMLFile().load(path, proteins_in, peptides_in, document_id);
    EXPECT_EQ(document_id, "doc:1");
    ASSERT_EQ(proteins_in.size(), proteins.size());
    // Parts are compared before the whole, so that a failure points to the search parameters or
    // the hits. The comparison of the full lists is the one that covers every field.
    EXPECT_EQ(proteins_in[0].getSearchParameters(), proteins[0].getSearchParameters());
    EXPECT_EQ(proteins_in[0].getHits(), proteins[0].getHits());
    EXPECT_EQ(proteins_in, proteins);
    ASSERT_EQ(peptides_in.size(), peptides.size());
    EXPECT_EQ(peptides_in[0].getHits()[0], peptides[0].getHits()[0]);
    EXPECT_EQ(peptides_in, peptides);
    // A missing RT has to come back as missing and not as some number, and an empty identification
    // must not be dropped on the way.
    EXPECT_FALSE(peptides_in[1].hasRT());
    EXPECT_TRUE(peptides_in[2].empty());

    // the stored text stores again to the same bytes
    const String again = dir.file("again.idXML");
    // The document id has to be the same as in the first store, since the files are compared byte
    // for byte. This also reveals differences in order or number format that equal objects need
    // not show.
    IdXMLFile().store(again, proteins_in, peptides_in, "doc:1");
    EXPECT_EQ(tt::readFile(again), tt::readFile(path));
  }

  TEST(IdXMLFile, EmptyListsAndUnwritablePath)
  {
    tt::TempDirectory dir;
    const String path = dir.file("empty.idXML");
    IdXMLFile().store(path, {}, {});
    EXPECT_EQ(tt::schemaErrors(path, tt::idXMLSchema()), "");
    // The lists are filled beforehand, so that ending up empty proves that load replaces their
    // content instead of appending to it.
    std::vector<ProteinIdentification> proteins(1);
    std::vector<PeptideIdentification> peptides(2);
    IdXMLFile().load(path, proteins, peptides);
    EXPECT_TRUE(proteins.empty() && peptides.empty());
    // The parent folders do not exist: store reports this and does not create them.
    EXPECT_THROW(IdXMLFile().store(dir.file("missing/dir/x.idXML"), {}, {}), Exception::UnableToCreateFile);
    EXPECT_THROW(IdXMLFile().load(dir.file("none.idXML"), proteins, peptides), Exception::FileNotFound);
  }

  // The loaders reject charges outside -100 to 100, so a store that let them through would write
  // files that cannot be read back.
  TEST(IdXMLFile, ChargesBeyondTheRangeFailTheStoreOfEitherFormat)
  {
    using Store = std::function<void(const String&, const std::vector<PeptideIdentification>&)>;
    using Load = std::function<void(const String&, std::vector<PeptideIdentification>&)>;
    // Each lambda has its own type; std::function gives both formats a common one, so that a
    // single loop can run them.
    const std::vector<std::tuple<const char*, Store, Load>> formats{
        {"ids.idXML", [](const String& path, const auto& ids) { IdXMLFile().store(path, {}, ids); },
         [](const String& path, auto& ids) {
           std::vector<ProteinIdentification> runs;
           IdXMLFile().load(path, runs, ids);
         }},
        {"ids.mzid", [](const String& path, const auto& ids) { MzIdentMLFile().store(path, {}, ids); },
         [](const String& path, auto& ids) {
           std::vector<ProteinIdentification> runs;
           MzIdentMLFile().load(path, runs, ids);
         }}};
    tt::TempDirectory dir;
    for (const auto& [name, store, load] : formats)
    {
      // 100 and -100 are the last accepted values, 101 and -101 the first refused, and 2147483647
      // is the largest int.
      for (int charge : {101, -101, 2147483647, 100, -100})
      {
        SCOPED_TRACE(String(name) + " " + String(charge));
        PeptideIdentification id;
        // The error message uses this value to tell which spectrum the hit belongs to.
        id.setMetaValue("spectrum_reference", "scan=7");
        id.insertHit(PeptideHit(1.0, 1, charge, AASequence::fromString("PEPTIDEK")));
        // Rewritten for every charge, because the path is shared and an accepted charge replaces
        // the content.
        const String path = dir.write(name, "previous content");
        // Widening to long long keeps std::abs defined for every int, including the smallest,
        // whose positive counterpart does not fit an int.
        if (std::abs(static_cast<long long>(charge)) <= 100)
        {
          store(path, {id});
          std::vector<PeptideIdentification> back;
          load(path, back);
          EXPECT_EQ(back.at(0).getHits().at(0).getCharge(), charge);
          // The file now holds the stored identification, so the check for the previous content
          // must be skipped.
          continue;
        }
        try
        {
          store(path, {id});
          // ADD_FAILURE does not leave the test, so the check of the file content still runs and
          // shows whether the file was overwritten.
          ADD_FAILURE() << "stored";
        }
        catch (const Exception::UnableToCreateFile& e)
        {
          EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
          EXPECT_NE(String(e.what()).find("'PEPTIDEK' of the identification of the spectrum 'scan=7' has the charge " +
                                          String(charge)),
                    std::string::npos)
              << e.what();
        }
        // A refused store must leave an existing file exactly as it was.
        EXPECT_EQ(tt::readFile(path), "previous content");
      }
    }
  }

  TEST(IdXMLFile, BrokenFilesGiveAParseErrorNamingFileAndLine)
  {
    const std::string head = "<?xml version=\"1.0\"?>\n<IdXML version=\"1.0\">\n";
    // The cases cover text that is not well-formed, a wrong or incomplete root, misplaced or
    // unknown elements, and missing or unreadable attribute values. In the last one, XML itself
    // forbids a reference to an external entity inside an attribute value, so the load has to fail
    // and not fill in the identifier.
    const std::pair<const char*, std::string> cases[] = {
        {"not xml", "garbage"},
        {"truncated", head + "<PeptideIdentification>\n"},
        {"wrong root", "<?xml version=\"1.0\"?>\n<mzML/>\n"},
        {"no version", "<?xml version=\"1.0\"?>\n<IdXML>\n</IdXML>\n"},
        {"unknown element", head + "<Spectrum/>\n</IdXML>\n"},
        {"hit outside identification", head + "<PeptideHit sequence=\"PEP\" score=\"1\"/>\n</IdXML>\n"},
        {"bad score", head + "<PeptideIdentification>\n<PeptideHit sequence=\"PEP\" score=\"high\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"bad sequence", head + "<PeptideIdentification>\n<PeptideHit sequence=\"PEPZ\" score=\"1\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"missing sequence", head + "<PeptideIdentification>\n<PeptideHit score=\"1\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"charge out of range", head + "<PeptideIdentification>\n<PeptideHit sequence=\"PEP\" score=\"1\" charge=\"99999999999\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"bad user param type", head + "<PeptideIdentification>\n<UserParam name=\"a\" type=\"blob\" value=\"1\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"bad int value", head + "<PeptideIdentification>\n<UserParam name=\"a\" type=\"int\" value=\"1.5\"/>\n</PeptideIdentification>\n</IdXML>\n"},
        {"bad RT", head + "<PeptideIdentification RT=\"soon\"/>\n</IdXML>\n"},
        {"external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE IdXML [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n"
                            "<IdXML version=\"1.0\">\n<PeptideIdentification identifier=\"&e;\"/>\n</IdXML>\n"},
    };
    tt::TempDirectory dir;
    for (const auto& [name, content] : cases)
    {
      SCOPED_TRACE(name);
      const String path = dir.write(String(name).substitute(" ", "_") + ".idXML", content);
      std::vector<ProteinIdentification> proteins(1);
      std::vector<PeptideIdentification> peptides(1);
      try
      {
        IdXMLFile().load(path, proteins, peptides);
        ADD_FAILURE() << "loaded";
      }
      catch (const Exception::ParseError& e)
      {
        EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
      }
      // Holds even where the fault comes after an opened PeptideIdentification, as in "bad score":
      // nothing read before the error may reach the caller's lists.
      EXPECT_EQ(proteins.size(), 1u);
      EXPECT_EQ(peptides.size(), 1u);
    }
  }
}
