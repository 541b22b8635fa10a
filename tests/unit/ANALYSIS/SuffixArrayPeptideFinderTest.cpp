// Peptide database reading, tryptic digestion and candidate lookup by mass.
#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>
#include <Tarvex/CONCEPT/Exception.h>

#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

using namespace Tarvex;

namespace
{
  using Candidates = std::vector<std::vector<SuffixArrayPeptideFinder::Candidate>>;

  // Puts a test's content on disk for the finders to read and removes it again at the end of the
  // scope. The process id and the running counter in the name keep parallel test processes, and
  // several files within one test, from overwriting each other.
  class DatabaseFile
  {
  public:
    explicit DatabaseFile(const std::string& content)
        : path_(std::filesystem::temp_directory_path() /
                ("peptide_db_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".txt"))
    {
      // Binary mode keeps "\r\n" and non-ASCII bytes as the test spells them. The unnamed stream
      // is closed at the end of this statement, so the content is on disk before a finder opens
      // the path.
      std::ofstream(path_, std::ios::binary) << content;
    }
    ~DatabaseFile() { std::filesystem::remove(path_); }
    String path() const { return path_.string(); }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
  };

  /// Every indexed peptide: one query that covers all masses.
  std::set<String> allPeptides(const SuffixArrayPeptideFinder& finder)
  {
    // The wide tolerance is set on a copy, so the caller's finder keeps its own. Settings such as
    // the number of missed cleavages come along and still limit what is returned.
    SuffixArrayPeptideFinder copy = finder;
    copy.setTolerance(1e9);
    Candidates result;
    copy.getCandidates(result, {0.0});
    std::set<String> sequences;
    // The set drops order and repeats, so comparisons with it check which sequences are found, not
    // how often or in which order.
    for (const auto& candidate : result[0]) sequences.insert(candidate.first.second);
    return sequences;
  }

  // Counterpart of the masses in finders built with WeightWrapper::AVERAGE; tests with MONO
  // finders ask for getMonoWeight() instead.
  double averageMass(const char* sequence) { return AASequence::fromString(sequence).getAverageWeight(); }

  TEST(SuffixArrayPeptideFinder, DigestsTrypticallyWithUpToOneMissedCleavage)
  {
    struct Case
    {
      const char* database;
      std::set<String> peptides;
    };
    // The first database is cut after R5, K8 and R9 into AKPGR, GGK, R and DD. Joining neighbours
    // across one site adds AKPGRGGK, GGKR and RDD, which makes seven. In the second, each joined
    // pair contains XXK or BBR, so only AAK and GGR remain.
    const std::vector<Case> cases = {
        // K before P is no site; K before R is one.
        {"AKPGRGGKRDD\n", {"AKPGR", "AKPGRGGK", "GGK", "GGKR", "R", "RDD", "DD"}},
        // Letters without a mass (X, B) spoil the pieces they are in, not their neighbours.
        {"AAKXXKGGRBBR\n", {"AAK", "GGR"}},
        // Every line is a sequence of its own; lower case, a final "*" and CRLF are read.
        {"PEPTIDE\r\nggk*\r\n\r\nAAAR\n", {"PEPTIDE", "GGK", "AAAR"}},
    };
    for (const Case& c : cases)
    {
      DatabaseFile file(c.database);
      SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::AVERAGE);
      EXPECT_EQ(allPeptides(finder), c.peptides) << c.database;
    }
    // The limit may change after construction: the same finder answers for 2 and then for 0 missed
    // cleavages without reading the file again. AKPGRGGKR joins AKPGR, GGK and R across two sites;
    // with 0 just the four pieces remain.
    DatabaseFile file("AKPGRGGKRDD\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed");
    finder.setMaxMissedCleavages(2);
    EXPECT_TRUE(allPeptides(finder).count("AKPGRGGKR"));
    finder.setMaxMissedCleavages(0);
    EXPECT_EQ(allPeptides(finder), (std::set<String>{"AKPGR", "GGK", "R", "DD"}));
  }

  TEST(SuffixArrayPeptideFinder, AnswersEachMassWithinTheToleranceInQueryOrder)
  {
    DatabaseFile file("SAMPLERK\nPEPTIDEK\nLVNELTEFAK\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::AVERAGE);
    finder.setTolerance(0.5);
    const double sampler = averageMass("SAMPLER");
    const double peptide = averageMass("PEPTIDEK");
    // Starts with two entries for four queries, so the size check below shows that the call fits
    // the result to the number of queries.
    Candidates result{{}, {}};
    // The masses are unsorted on purpose, as answers must keep the order of the queries. NaN
    // matches nothing yet keeps its slot, and 10.0 is lighter than any amino acid.
    finder.getCandidates(result, {peptide + 0.499, std::numeric_limits<double>::quiet_NaN(), sampler - 0.5, 10.0});
    ASSERT_EQ(result.size(), 4u);
    ASSERT_EQ(result[0].size(), 1u);
    EXPECT_EQ(result[0][0].first.second, "PEPTIDEK");
    EXPECT_EQ(result[0][0].second, "");
    EXPECT_TRUE(result[1].empty());
    ASSERT_EQ(result[2].size(), 1u); // the window's edge belongs to it
    EXPECT_EQ(result[2][0].first.second, "SAMPLER");
    EXPECT_TRUE(result[3].empty());

    // Monoisotopic masses are about 0.7 Da lighter here: no longer within 0.5 of the average one.
    SuffixArrayPeptideFinder mono(file.path(), "trypticCompressed", WeightWrapper::MONO);
    mono.setTolerance(0.5);
    mono.getCandidates(result, {peptide});
    EXPECT_TRUE(result[0].empty());
    mono.getCandidates(result, {AASequence::fromString("PEPTIDEK").getMonoWeight()});
    ASSERT_EQ(result[0].size(), 1u);

    finder.setTolerance(1e9);
    finder.getCandidates(result, {0.0});
    // With every peptide inside the window, the candidates must come in ascending mass. The 1e-9
    // allows for rounding when a mass is computed again here.
    for (size_t i = 1; i < result[0].size(); ++i)
    {
      EXPECT_LE(averageMass(result[0][i - 1].first.second.c_str()), averageMass(result[0][i].first.second.c_str()) + 1e-9);
    }
  }

  TEST(SuffixArrayPeptideFinder, TakesPeptideLinesAsTheyStand)
  {
    // Three fields make a peptide line, which is taken whole: PEPTIDEKR is not cut after its inner
    // K, and a modification in brackets stays part of the sequence.
    DatabaseFile file("DFPIANGER 1019.09 1\nPEPTIDEKR 1000 2\nPEPM(Oxidation)K 500.1 1\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::AVERAGE);
    EXPECT_EQ(allPeptides(finder), (std::set<String>{"DFPIANGER", "PEPTIDEKR", "PEPM(Oxidation)K"}));
    // The query mass as the search forms it from the m/z of charge 1: z * m/z - z.
    finder.setTolerance(2.0);
    Candidates result;
    // 1019.09 at charge 1 gives 1018.09, close to the average mass of DFPIANGER; PEPTIDEKR, at
    // about 1084, is far outside the tolerance of 2.
    finder.getCandidates(result, {1019.09 - 1.0});
    ASSERT_EQ(result[0].size(), 1u);
    EXPECT_EQ(result[0][0].first.second, "DFPIANGER");
    // A tolerance of 0.01 shows that the oxidation counts in the indexed mass: without it the
    // peptide would be about 16 Da lighter.
    finder.setTolerance(0.01);
    finder.getCandidates(result, {averageMass("PEPM(Oxidation)K")});
    ASSERT_EQ(result[0].size(), 1u);
  }

  TEST(SuffixArrayPeptideFinder, NamesTheProteinsOfFastaEntries)
  {
    // The first entry reads AAAKGGGKCCCR once its lines are joined. AAAK occurs in all three
    // proteins but is expected as one candidate, with the accessions in file order, each cut at
    // the first blank of its header.
    DatabaseFile file(";old comment\n>sp|P1|ONE first protein\nAAAKGG\nGKCCCR\n>DECOY_P1 reversed\nGGGKAAAK\n"
                      ">P2\nAAAK\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::MONO);
    // The wrapped lines form one protein: GGGK spans the line break.
    EXPECT_TRUE(allPeptides(finder).count("GGGK"));
    finder.setTolerance(0.001);
    Candidates result;
    finder.getCandidates(result, {AASequence::fromString("AAAK").getMonoWeight(),
                                  AASequence::fromString("CCCR").getMonoWeight()});
    ASSERT_EQ(result[0].size(), 1u);
    EXPECT_EQ(SuffixArrayPeptideFinder::getAccessions(result[0][0]), (StringList{"sp|P1|ONE", "DECOY_P1", "P2"}));
    ASSERT_EQ(result[1].size(), 1u);
    EXPECT_EQ(result[1][0].first.first, "sp|P1|ONE");
  }

  TEST(SuffixArrayPeptideFinder, MatchesTheMonoisotopicOrTheAverageMassInAverageMode)
  {
    // About 3,500 Da: the average mass lies 2.2 Da above the monoisotopic one.
    const char* heavy = "GLSDGEWQQVLNVWGKVEADIAGHGQEVLIRLFTGHPETLEK";
    DatabaseFile file(std::string(heavy) + "\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::AVERAGE);
    // The sequence has two inner sites, after WGK and after LIR, so it is indexed in one piece
    // only if two missed cleavages are allowed.
    finder.setMaxMissedCleavages(2);
    finder.setTolerance(1.0);
    const AASequence sequence = AASequence::fromString(heavy);
    // A gap of more than twice the tolerance keeps the windows around the two masses apart, so
    // each query below can match through one of them only.
    ASSERT_GT(sequence.getAverageWeight() - sequence.getMonoWeight(), 2.0);
    std::vector<SuffixArrayPeptideFinder::PeptideIndex> found;
    for (double mass : {sequence.getMonoWeight(), sequence.getAverageWeight(), sequence.getMonoWeight() + 0.99})
    {
      // The vector is reused, so a size of 1 in later rounds also shows that the call replaces
      // earlier hits instead of adding to them.
      finder.findPeptides(mass, found);
      ASSERT_EQ(found.size(), 1u) << mass;
      EXPECT_EQ(finder.getSequence(found[0]), heavy);
    }
    finder.findPeptides(sequence.getMonoWeight() + 1.1, found); // between the two, 1.1 from either
    EXPECT_TRUE(found.empty());
  }

  TEST(SuffixArrayPeptideFinder, EvidencesGiveTheFlanksAndPositionsOfEveryOccurrence)
  {
    // AAKGGKAAK holds AAK at 0 to 2 and 6 to 8 and GGK at 3 to 5, counted from 0 with both ends
    // included. '[' and ']' stand for the ends of the protein. The entry P2 mixes a sequence line
    // with a peptide line; the latter is not joined to GGK, whose right flank stays ']'.
    DatabaseFile file(">P1\nAAKGGKAAK\n>P2\nGGK\nCCCR 1 1\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::MONO);
    finder.setTolerance(0.001);
    std::vector<SuffixArrayPeptideFinder::PeptideIndex> found;
    finder.findPeptides(AASequence::fromString("AAK").getMonoWeight(), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(finder.getEvidences(found[0]), (std::vector<PeptideEvidence>{PeptideEvidence("P1", 0, 2, '[', 'G'),
                                                                           PeptideEvidence("P1", 6, 8, 'K', ']')}));
    finder.findPeptides(AASequence::fromString("GGK").getMonoWeight(), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(finder.getEvidences(found[0]), (std::vector<PeptideEvidence>{PeptideEvidence("P1", 3, 5, 'K', 'A'),
                                                                           PeptideEvidence("P2", 0, 2, '[', ']')}));
    finder.findPeptides(AASequence::fromString("CCCR").getMonoWeight(), found);
    ASSERT_EQ(found.size(), 1u);
    // A peptide line has no place in a protein sequence, so its evidence carries the accession
    // alone, without positions or flanks.
    EXPECT_EQ(finder.getEvidences(found[0]), std::vector<PeptideEvidence>{PeptideEvidence("P2")});
  }

  TEST(SuffixArrayPeptideFinder, LettersWithoutAMassLeaveOutThePeptideInBothForms)
  {
    // Four peptide lines and one sequence line go through the same rule. PEPTIDEK comes last to
    // show that reading goes on after the lines left out.
    DatabaseFile file("PEPBIDEK 500 1\nSAZPLER 400 1\nPEPXK 300 1\nAAKJJKGGR\nPEPTIDEK 500 1\n");
    SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed", WeightWrapper::AVERAGE);
    EXPECT_EQ(allPeptides(finder), (std::set<String>{"AAK", "GGR", "PEPTIDEK"}));
    // JJKGGR is not in this count, although it contains the massless piece as well.
    EXPECT_EQ(finder.getMasslessPeptides(), 5u); // three lines; JJK alone and joined with AAK
  }

  TEST(SuffixArrayPeptideFinder, RefusesBrokenDatabasesAndUnsupportedSettings)
  {
    struct Case
    {
      std::string content;
      const char* message_part;
    };
    // One protein on a line of 1 MiB and more: refused by the line bound, not read into memory.
    const std::string endless_line = ">P1\n" + std::string((std::size_t(1) << 20) + 1, 'A');
    for (const Case& c : std::vector<Case>{{"PEPTIDE\nPEP1DE\n", "line 2"},
                                           {endless_line, "line 2: a line longer than 1 MiB"},
                                           {">P1 tab\tok\n>P2 bell\a\nPEPTIDE\n", "line 2: the header is not UTF-8 text or holds a control"},
                                           {"PEPTIDE 500.0\n", "2 fields"},
                                           {"PEPTIDE abc 1\n", "line 1"},
                                           {"PEPTIDE 500.0 two\n", "line 1"},
                                           {"PEP(NoSuchMod)TIDE 500.0 1\n", "line 1"},
                                           {">P1 first\n>P2 prot\xe9ine\nPEPTIDE\n", "line 2: the header is not UTF-8"}})
    {
      DatabaseFile file(c.content);
      try
      {
        SuffixArrayPeptideFinder finder(file.path(), "trypticCompressed");
        // Reached only if the constructor does not throw. The cut to 80 characters keeps the line
        // of more than 1 MiB out of the test log.
        ADD_FAILURE() << "accepted: " << c.content.substr(0, 80);
      }
      catch (const Exception::ParseError& e)
      {
        // The message must name the file as well as the broken line.
        EXPECT_NE(String(e.what()).find(file.path()), std::string::npos) << e.what();
        EXPECT_NE(String(e.what()).find(c.message_part), std::string::npos) << e.what();
      }
    }
    // Each line is well formed but none holds a sequence, which is reported as an empty file and
    // not as a parse error.
    DatabaseFile empty("\n>header only\n;comment\n");
    EXPECT_THROW(SuffixArrayPeptideFinder(empty.path(), "trypticCompressed"), Exception::FileEmpty);
    EXPECT_THROW(SuffixArrayPeptideFinder("/nonexistent/db.txt", "trypticCompressed"), Exception::FileNotFound);
    // A readable database, so that the exceptions below can come only from the arguments.
    DatabaseFile good("PEPTIDEK\n");
    EXPECT_THROW(SuffixArrayPeptideFinder(good.path(), "semiTryptic"), Exception::InvalidValue);
    EXPECT_THROW(SuffixArrayPeptideFinder(good.path(), "trypticCompressed", WeightWrapper::WEIGHTMODE(7)),
                 Exception::InvalidValue);
    SuffixArrayPeptideFinder finder(good.path(), "trypticCompressed", WeightWrapper::AVERAGE);
    // Zero modifications and no tags are accepted as the settings for "off"; only switching these
    // on throws.
    finder.setNumberOfModifications(0);
    finder.setUseTags(false);
    EXPECT_THROW(finder.setNumberOfModifications(1), Exception::NotImplemented);
    EXPECT_THROW(finder.setUseTags(true), Exception::NotImplemented);
    EXPECT_THROW(finder.setTolerance(-0.1), Exception::InvalidValue);
  }

  TEST(SuffixArrayPeptideFinder, FindsAlbuminPeptidesInTheSharedDatabase)
  {
    TARVEX_SHARED_FILE(fasta, "data/id/Tryp_Pig_Bov.fasta");
    TARVEX_SHARED_FILE(old_style, "data/id/pyteomics_test.fasta");
    SuffixArrayPeptideFinder finder(fasta, "trypticCompressed", WeightWrapper::AVERAGE);
    finder.setTolerance(2.0);
    const double mass = averageMass("LVNELTEFAK"); // of serum albumin
    Candidates result;
    finder.getCandidates(result, {mass});
    bool found = false;
    // A window of 2 Da over a whole database may hold other peptides too, so each candidate is
    // checked against the tolerance and the albumin one is searched for among them.
    for (const auto& candidate : result[0])
    {
      EXPECT_NEAR(averageMass(candidate.first.second.c_str()), mass, 2.0);
      if (candidate.first.second == "LVNELTEFAK")
      {
        found = true;
        EXPECT_NE(candidate.first.first.find("ALBU_BOVIN"), std::string::npos) << candidate.first.first;
      }
    }
    EXPECT_TRUE(found);

    // Old-style ";" lines, a wrapped sequence, a "*" terminator, headers with blanks.
    SuffixArrayPeptideFinder small(old_style, "trypticCompressed", WeightWrapper::MONO);
    EXPECT_EQ(allPeptides(small), (std::set<String>{"TEST"}));
    small.setTolerance(0.001);
    small.getCandidates(result, {AASequence::fromString("TEST").getMonoWeight()});
    ASSERT_EQ(result[0].size(), 1u);
    EXPECT_EQ(result[0][0].first.first, "test"); // two proteins of that accession, listed once
  }
}
