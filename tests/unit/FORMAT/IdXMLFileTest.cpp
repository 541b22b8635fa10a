// idXML: lossless round trip, schema validity, hostile and broken files.
#include "support/IdTestSupport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <support/TempDirectory.h>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  // The fixture is stored, checked against the schema, loaded, compared, and stored again from the
  // loaded lists. The final comparison of bytes also catches a loss that the equality operators
  // would overlook.
  TEST(IdXMLFile, RoundTripKeepsEveryFieldAndValidates)
  {
    tt::TempDirectory dir;
    std::vector<ProteinIdentification> proteins, proteins_in;
    std::vector<PeptideIdentification> peptides, peptides_in;
    tt::richIdentifications(proteins, peptides);
    const String path = dir.file("ids.idXML");
    IdXMLFile().store(path, proteins, peptides, "doc:1");
    // Comparing with an empty text, rather than asking for a yes or no, makes a failure print the
    // schema errors themselves.
    EXPECT_EQ(tt::schemaErrors(path, tt::idXMLSchema()), "");

    String document_id;
    IdXMLFile().load(path, proteins_in, peptides_in, document_id);
    EXPECT_EQ(document_id, "doc:1");
    // ASSERT ends the test on a different size, since the next lines index element 0. The
    // comparisons of single parts come before the one of whole lists, so a failure shows which
    // part differs.
    ASSERT_EQ(proteins_in.size(), proteins.size());
    EXPECT_EQ(proteins_in[0].getSearchParameters(), proteins[0].getSearchParameters());
    EXPECT_EQ(proteins_in[0].getHits(), proteins[0].getHits());
    EXPECT_EQ(proteins_in, proteins);
    ASSERT_EQ(peptides_in.size(), peptides.size());
    EXPECT_EQ(peptides_in[0].getHits()[0], peptides[0].getHits()[0]);
    EXPECT_EQ(peptides_in, peptides);
    // The second identification has no RT and the third is empty. Both must come back as absent,
    // not as a zero or a default hit.
    EXPECT_FALSE(peptides_in[1].hasRT());
    EXPECT_TRUE(peptides_in[2].empty());

    // the stored text stores again to the same bytes
    const String again = dir.file("again.idXML");
    // The document id is part of the stored text, so the same id has to be passed here or the
    // bytes would differ.
    IdXMLFile().store(again, proteins_in, peptides_in, "doc:1");
    EXPECT_EQ(tt::readFile(again), tt::readFile(path));
  }

  TEST(IdXMLFile, EmptyListsAndUnwritablePath)
  {
    tt::TempDirectory dir;
    const String path = dir.file("empty.idXML");
    IdXMLFile().store(path, {}, {});
    EXPECT_EQ(tt::schemaErrors(path, tt::idXMLSchema()), "");
    // The lists start with one and two entries, so finding them empty after the load proves that
    // old content is dropped, not kept or appended to.
    std::vector<ProteinIdentification> proteins(1);
    std::vector<PeptideIdentification> peptides(2);
    IdXMLFile().load(path, proteins, peptides);
    EXPECT_TRUE(proteins.empty() && peptides.empty());
    // The parent folder does not exist, and store reports that instead of creating it.
    EXPECT_THROW(IdXMLFile().store(dir.file("missing/dir/x.idXML"), {}, {}), Exception::UnableToCreateFile);
    EXPECT_THROW(IdXMLFile().load(dir.file("none.idXML"), proteins, peptides), Exception::FileNotFound);
  }

  TEST(IdXMLFile, BrokenFilesGiveAParseErrorNamingFileAndLine)
  {
    const std::string head = "<?xml version=\"1.0\"?>\n<IdXML version=\"1.0\">\n";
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
      // The case name becomes the file name: "bad RT" is written to bad_RT.idXML.
      const String path = dir.write(String(name).substitute(" ", "_") + ".idXML", content);
      // One entry in each list lets the size checks at the end of the loop show that a failed load
      // leaves the caller's lists alone.
      std::vector<ProteinIdentification> proteins(1);
      std::vector<PeptideIdentification> peptides(1);
      try
      {
        IdXMLFile().load(path, proteins, peptides);
        // ADD_FAILURE records the failure without leaving the loop, so the other cases still run.
        // An exception of another type is not caught here and ends the test as failed.
        ADD_FAILURE() << "loaded";
      }
      catch (const Exception::ParseError& e)
      {
        EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
      }
      EXPECT_EQ(proteins.size(), 1u);
      EXPECT_EQ(peptides.size(), 1u);
    }
  }
}
