// Every XML reader opens no outside resource and bounds entity text and nesting; shown on the
// two formats that users hand in, mzML and parameter files.
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  enum class Format
  {
    MZML,
    PARAMETERS
  };

  const char* name(Format format) { return format == Format::MZML ? "mzML" : "parameter file"; }

  /// A document with `subset` as its internal DTD subset, `text` as the value the reader keeps
  /// (the spectrum's native id, the parameter's value) and `content` as element text.
  std::string document(Format format, const std::string& subset, const std::string& text, const std::string& content = "")
  {
    if (format == Format::PARAMETERS)
    {
      // The content comes before the ITEM, inside the node T. The kept value is therefore found
      // under "T:x", the key that load() asks for.
      return "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [" + subset + "]>\n<PARAMETERS version=\"1\"><NODE name=\"T\">" +
             content + "<ITEM name=\"x\" type=\"string\" value=\"" + text + "\"/></NODE></PARAMETERS>\n";
    }
    // The ids that are referred to (sw, ic, dp and MS) are declared in the same document, so a
    // ParseError cannot stem from a dangling reference. The content goes into fileContent and the
    // text into the spectrum's id.
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE mzML [" + subset + "]>\n"
           "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">\n"
           "<cvList count=\"1\"><cv id=\"MS\" fullName=\"PSI-MS\" URI=\"u\"/></cvList>\n"
           "<fileDescription><fileContent>" + content + "</fileContent></fileDescription>\n"
           "<softwareList count=\"1\"><software id=\"sw\" version=\"1\"/></softwareList>\n"
           "<instrumentConfigurationList count=\"1\"><instrumentConfiguration id=\"ic\"/></instrumentConfigurationList>\n"
           "<dataProcessingList count=\"1\"><dataProcessing id=\"dp\"><processingMethod order=\"0\" softwareRef=\"sw\"/>"
           "</dataProcessing></dataProcessingList>\n"
           "<run id=\"r\" defaultInstrumentConfigurationRef=\"ic\"><spectrumList count=\"1\" defaultDataProcessingRef=\"dp\">\n"
           "<spectrum index=\"0\" id=\"" + text + "\" defaultArrayLength=\"0\">"
           "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"1\"/></spectrum>\n"
           "</spectrumList></run></mzML>\n";
  }

  struct Outcome
  {
    std::optional<std::string> error; ///< the ParseError's message; empty when the file loaded
    std::string text;                 ///< the kept value when it loaded
  };

  // Turns a ParseError into a value so that tests can look at either result. Other exceptions pass
  // through to the caller, which means that a refusal counts only when it is reported as a
  // ParseError.
  Outcome load(Format format, const std::string& path)
  {
    Outcome outcome;
    try
    {
      if (format == Format::PARAMETERS)
      {
        Param param;
        ParamXMLFile().load(path, param);
        outcome.text = param.getValue("T:x").toString();
      }
      else
      {
        MzMLFile file;
        file.setLogType(ProgressLogger::NONE);
        MSExperiment<Peak1D, ChromatogramPeak> map;
        file.load(path, map);
        // A map without spectra yields an empty text instead of an access past its end.
        outcome.text = map.empty() ? "" : map[0].getNativeID();
      }
    }
    catch (const Exception::ParseError& e)
    {
      outcome.error = e.what();
    }
    return outcome;
  }

  const Format kFormats[] = {Format::MZML, Format::PARAMETERS};
}

TEST(HostileDocument, ExternalEntitiesAreRefusedWithoutOpeningThem)
{
  TempDirectory dir;
  // The file exists and is readable, so a reader that followed the entity would really get this
  // text, and it could then show up in the message or the kept value.
  const std::string secret = dir.write("secret.txt", "TOP-SECRET");
  dir.write("more.dtd", "<!ENTITY leak \"TOP-SECRET\">");
  const std::string url = "file://" + dir.path();

  struct Case
  {
    const char* what;
    std::string subset;
    std::string text;
    std::string content;
  };
  // The relative id names a file beside doc.xml, so it would resolve if it were followed. The
  // entity "leak" is declared nowhere but in more.dtd, which the parameter entity would have to
  // load first. The last two cases never refer to their entity, so the declaration alone must be
  // enough for a refusal.
  const Case cases[] = {
      {"general entity in content", "<!ENTITY x SYSTEM \"" + url + "/secret.txt\">", "s", "&x;"},
      {"relative system id", "<!ENTITY x SYSTEM \"secret.txt\">", "s", "&x;"},
      {"parameter entity loading a DTD", "<!ENTITY % p SYSTEM \"" + url + "/more.dtd\"> %p;", "&leak;", ""},
      {"declared, never used", "<!ENTITY x SYSTEM \"" + url + "/secret.txt\">", "s", ""},
      {"unparsed entity", "<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"" + url + "/secret.txt\" NDATA n>", "s", ""},
  };
  for (Format format : kFormats)
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(name(format)) + ": " + c.what);
      const std::string path = dir.write("doc.xml", document(format, c.subset, c.text, c.content));
      const Outcome outcome = load(format, path);
      // This has to be a fatal assertion because the checks below dereference the optional.
      ASSERT_TRUE(outcome.error) << "loaded, kept '" << outcome.text << "'";
      // The search text stops before the ending, so it matches both "entity" and "entities".
      EXPECT_NE(outcome.error->find("external entit"), std::string::npos) << *outcome.error;
      EXPECT_NE(outcome.error->find(path), std::string::npos) << *outcome.error;
      EXPECT_EQ(outcome.error->find("TOP-SECRET"), std::string::npos) << *outcome.error;
    }
  }
}

TEST(HostileDocument, HttpEntitiesOpenNoConnection)
{
  // A listener that never answers: a reader that connects would wait for it forever.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zero initialisation leaves the port at 0, which asks the system for a free one. The call to
  // getsockname below then fills in the port that was chosen, and the URL is built from it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The system completes incoming connections up to the backlog without a call to accept. A reader
  // would thus connect successfully and then wait for a reply that never comes.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  TempDirectory dir;
  // Pairs of DTD subset and element content. The general entity is referenced in the content,
  // while the parameter entity is referenced within the subset itself and needs no content.
  const std::pair<std::string, std::string> cases[] = {
      {"<!ENTITY x SYSTEM \"" + url + "/x\">", "&x;"},
      {"<!ENTITY % p SYSTEM \"" + url + "/p.dtd\"> %p;", ""},
  };
  for (Format format : kFormats)
  {
    for (const auto& [subset, content] : cases)
    {
      SCOPED_TRACE(std::string(name(format)) + ": " + subset);
      const std::string path = dir.write("doc.xml", document(format, subset, "s", content));
      // In a child process, so that a hanging reader can be stopped.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0)
      {
        // The child reports through its exit code: 0 for a ParseError that names the file, 1 for a
        // load that succeeded or another message. Leaving with _exit skips the exit handlers and
        // the flushing of output buffers inherited from the parent, which could otherwise print
        // text twice, and keeps the child from running on into the parent's part of the test.
        const Outcome outcome = load(format, path);
        ::_exit(outcome.error && outcome.error->find(path) != std::string::npos ? 0 : 1);
      }
      int status = 0;
      pid_t done = 0;
      // With WNOHANG, waitpid returns 0 while the child is still running. At most 200 rounds of 50
      // ms give the reader about 10 s, and a child that finishes early ends the loop at once.
      for (int waited = 0; waited < 200 && done == 0; ++waited)
      {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // A child that is still running is killed and then waited for without WNOHANG, so that it is
      // reaped before the next case starts.
      if (done == 0)
      {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the reader still waited after 10 s";
      }
      else
      {
        // WIFEXITED comes first because the exit status has a meaning only for a child that ended
        // normally, not for one stopped by a signal such as a crash.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no ParseError naming the file";
      }
      // A connection waiting to be accepted makes a listening socket readable. The timeout of 0
      // returns at once, and a result of 0 means that nobody connected. This also finds a reader
      // that connected, gave up and still reported the expected ParseError.
      pollfd pending{listener, POLLIN, 0};
      EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the reader connected to " << url;
    }
  }
  ::close(listener);
}

TEST(HostileDocument, DeclaredTextIsBounded)
{
  TempDirectory dir;
  // The lengths follow the constant, but the expected message below spells out 1000. Changing the
  // limit means changing that text too.
  const std::size_t limit = Internal::XMLReadLimits::kMaxDeclaredText;
  const std::string at_limit(limit, 'a');
  const std::string beyond(limit + 1, 'b');
  for (Format format : kFormats)
  {
    SCOPED_TRACE(name(format));
    // As long as allowed, referenced repeatedly: the text is expanded in full.
    std::string path = dir.write("ok.xml", document(format, "<!ENTITY e \"" + at_limit + "\">", "&e;&e;&e;"));
    Outcome outcome = load(format, path);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    // The limit applies to each declared text and not to the sum of its uses: three references at
    // a limit of 1000 give 3000 characters, which still load.
    EXPECT_EQ(outcome.text, at_limit + at_limit + at_limit);

    // Covers a general entity, a parameter entity and an attribute default, each one character too
    // long. The document refers to none of them, so the length has to be checked when the
    // declaration is read.
    const std::string refused[] = {
        "<!ENTITY e \"" + beyond + "\">",
        "<!ENTITY % p \"" + beyond + "\">",
        "<!ATTLIST any extra CDATA \"" + beyond + "\">",
    };
    for (const std::string& subset : refused)
    {
      path = dir.write("long.xml", document(format, subset, "s"));
      outcome = load(format, path);
      // Prints just the start of the declaration, enough to tell the three apart without the long
      // text in the log.
      ASSERT_TRUE(outcome.error) << subset.substr(0, 20);
      EXPECT_NE(outcome.error->find("longer than 1000 characters"), std::string::npos) << *outcome.error;
      EXPECT_NE(outcome.error->find(path), std::string::npos) << *outcome.error;
    }
  }
}

TEST(HostileDocument, NestingDepthIsBounded)
{
  TempDirectory dir;
  // PARAMETERS, the NODEs and the ITEM: exactly the limit, then one level more.
  const auto nested = [](std::size_t nodes) {
    std::string text = "<PARAMETERS version=\"1\">";
    for (std::size_t i = 0; i < nodes; ++i) text += "<NODE name=\"n\">";
    text += "<ITEM name=\"x\" type=\"int\" value=\"1\"/>";
    for (std::size_t i = 0; i < nodes; ++i) text += "</NODE>";
    return text + "</PARAMETERS>";
  };
  const std::size_t limit = Internal::XMLReadLimits::kMaxDepth;
  Param param;
  // With a limit of 256 this makes 254 nodes, and together with PARAMETERS and the ITEM exactly
  // 256 levels. An exception here is not caught and fails the test, so the limit itself must still
  // be allowed.
  ParamXMLFile().load(dir.write("deepest.ini", nested(limit - 2)), param);
  EXPECT_EQ(param.size(), 1u);

  // One node more gives 255 + 2 = 257 levels. The message checked below contains the limit as a
  // plain number, so it has to change together with the constant.
  const std::string path = dir.write("deeper.ini", nested(limit - 1));
  try
  {
    ParamXMLFile().load(path, param);
    ADD_FAILURE() << "a document deeper than the limit loaded";
  }
  catch (const Exception::ParseError& e)
  {
    EXPECT_NE(String(e.what()).find("nested deeper than 256 levels"), std::string::npos) << e.what();
    EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
  }
}
