/*
 * Drives a small command line tool derived from VELTBase inside the test process and checks the
 * exit code, the two output streams and the values that reach `main_`. TestTool declares the
 * options and passes control to its `work` function, so a test can look at the parsed parameters
 * from within a run. `run` builds the argument array, redirects the streams and returns a ToolRun,
 * while the fixture supplies a temporary directory with an input file, because `-in` is required
 * and must name an existing file. Streams and debug level belong to the whole process, so `run`
 * puts them back after the call. The tests of data processing records and of ranges call the
 * members directly, without a command line.
 */
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/VersionInfo.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>

#include "support/TempDirectory.h"

#include <boost/lexical_cast.hpp>
#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  /// A small tool with every kind of option; main_ runs `work` (if set) after recording that it ran.
  class TestTool : public VELTBase
  {
  public:
    // `show_progress` goes straight to the base class, where it decides between
    // `ProgressLogger::CMD` and `ProgressLogger::NONE` at construction.
    explicit TestTool(bool show_progress = true)
        : VELTBase("TestTool", "Smooths things for tests.", false, show_progress, true, "")
    {
    }

    // Has to be set before `run`. Its return value becomes the exit code of the tool, and an empty
    // function counts as EXIT_OK.
    std::function<ExitCodes(TestTool&)> work;
    // Stays false when the base class ends the run early, which is how tests show that a refused
    // command line never got to `main_`.
    bool ran = false;

    using VELTBase::addDataProcessing_;
    using VELTBase::getDoubleList_;
    using VELTBase::getDoubleOption_;
    using VELTBase::getFlag_;
    using VELTBase::getIntOption_;
    using VELTBase::getParam_;
    using VELTBase::getProcessingInfo_;
    using VELTBase::getStringList_;
    using VELTBase::getStringOption_;
    using VELTBase::log_type_;
    using VELTBase::parseRange_;
    using VELTBase::writeDebug_;

  protected:
    // The order of the calls and their texts are part of what is tested: the help test looks for
    // these descriptions, defaults and limits in the order of registration.
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "Input file.", true);
      setValidFormats_("in", {"mzML"});
      registerOutputFile_("out", "<file>", "", "Output file.", false);
      setValidFormats_("out", {"mzML"});
      registerOutputFile_("out_txt", "<file>", "", "Text output.", false);
      // The final `false` makes the format advisory: `table.tsv` for `-out_txt` only gives a
      // warning, while `input.txt` for `-in` ends the run.
      setValidFormats_("out_txt", {"txt"}, false);
      registerStringOption_("mode", "<mode>", "simple", "Smoothing mode.", false);
      setValidStrings_("mode", {"simple", "gauss"});
      registerDoubleOption_("fraction", "<f>", 0.5, "Fraction of scans.", false);
      setMinFloat_("fraction", 0.0);
      setMaxFloat_("fraction", 1.0);
      // The last argument marks the option as advanced, which shows up as "(advanced)" in the help
      // and as a tag in the INI file.
      registerIntOption_("window", "<n>", 3, "Window size.", false, true);
      setMinInt_("window", 1);
      addEmptyLine_();
      registerFlag_("verbose", "Talk more.");
      registerStringList_("labels", "<names>", {}, "Labels to keep.", false);
      registerDoubleList_("shifts", "<values>", {0.5}, "Shifts.", false);
      registerVELTSubsection_("filter", "Filter settings.");
      registerDoubleOption_("filter:tol", "<tol>", 0.1, "Tolerance.", false);
      // No options are registered for this section here; they come from `getSubsectionDefaults_`,
      // whose names get the section as prefix, so `gauss:width` becomes `-algorithm:gauss:width`.
      registerSubsection_("algorithm", "Algorithm section");
    }

    ExitCodes main_(int, const char**) override
    {
      ran = true;
      return work ? work(*this) : EXIT_OK;
    }

  private:
    // The section name is ignored, which is enough as long as `algorithm` is the sole section
    // registered with `registerSubsection_`. The type of a default matters too: 0.2 makes the help
    // show `<number>`, 1 makes it show `<integer>`.
    Param getSubsectionDefaults_(const String&) const override
    {
      Param p;
      p.setValue("gauss:width", 0.2, "Kernel width.");
      p.setMinFloat("gauss:width", 0.0);
      p.setValue("gauss:passes", 1, "Passes.", {"advanced"});
      return p;
    }
  };

  /// An algorithm whose parameters refuse a negative width.
  class Smoother : public DefaultParamHandler
  {
  public:
    Smoother() : DefaultParamHandler("Smoother")
    {
      defaults_.setValue("width", 0.2, "Kernel width.");
      // This bound is what makes `setParameters` throw for the width of -1 used further down.
      defaults_.setMinFloat("width", 0.0);
      defaultsToParam_();
    }
  };

  // Result of one run, with the streams kept apart so that a test can require one to be empty
  // while it searches the other.
  struct ToolRun
  {
    int code;
    String out;
    String err;
  };

  /// Runs the tool in-process with `args` after the program name, capturing both streams.
  ToolRun run(TestTool& tool, std::vector<std::string> args)
  {
    // `args` is a copy, so the caller's list keeps its content. The program name must go in before
    // the pointers are taken below, as an insertion may move the strings.
    args.insert(args.begin(), "TestTool");
    std::vector<const char*> argv;
    // The pointers refer to the strings in `args`, which therefore must stay unchanged until
    // `main` returns.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    // The new buffers are locals of this function. The old ones have to be back in place before it
    // returns, or `std::cout` and `std::cerr` would write to destroyed objects.
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    int code = tool.main(static_cast<int>(argv.size()), argv.data());
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    // A run with `-debug 2` would otherwise leave its level to the tests that follow in the same
    // process.
    setDebugLevel(0);
    return ToolRun{code, out.str(), err.str()};
  }

  // Uses a fresh tool without `work`, so a command line that passes the checks ends with EXIT_OK.
  ToolRun run(std::vector<std::string> args)
  {
    TestTool tool;
    return run(tool, std::move(args));
  }

  class VELTBaseTest : public ::testing::Test
  {
  protected:
    // Must be declared before `input_`, whose initializer writes into this directory; members are
    // initialized in the order of declaration.
    TempDirectory dir_;
    std::string input_ = dir_.write("input.mzML", "<mzML/>");
  };
}

TEST_F(VELTBaseTest, ValuesReachMainInTheirTypes)
{
  TestTool tool;
  // These expectations count only if the function is called, hence the check of `tool.ran` after
  // the run.
  tool.work = [&](TestTool& t) {
    EXPECT_EQ(t.getStringOption_("in"), input_);
    EXPECT_EQ(t.getStringOption_("mode"), "gauss");
    EXPECT_EQ(t.getDoubleOption_("fraction"), 0.25);
    EXPECT_EQ(t.getIntOption_("window"), 5);
    EXPECT_TRUE(t.getFlag_("verbose"));
    // "b c" arrives as one argument and stays one label, and a lone "-" is taken as a value rather
    // than as an option.
    EXPECT_EQ(t.getStringList_("labels"), (StringList{"a", "b c", "-"}));
    // Both values begin with a dash but read as numbers, so they belong to the list and do not
    // start a new option.
    EXPECT_EQ(t.getDoubleList_("shifts"), (DoubleList{-1.5, -2e-3}));
    EXPECT_EQ(t.getDoubleOption_("filter:tol"), -0.5);
    EXPECT_EQ(static_cast<double>(t.getParam_().getValue("algorithm:gauss:width")), 0.3);
    // Copying with `true` removes the prefix, giving the names as an algorithm knows them.
    EXPECT_EQ(static_cast<double>(t.getParam_().copy("algorithm:", true).getValue("gauss:width")), 0.3);
    // The getters check the declared type: `fraction` holds 0.25 as a double and is not converted
    // to an integer. A name that was not declared throws the same exception.
    EXPECT_THROW(t.getIntOption_("fraction"), Exception::InvalidParameter);
    EXPECT_THROW(t.getStringOption_("nothing"), Exception::InvalidParameter);
    // Differs from the EXIT_OK of a tool without `work`, so the check of the code shows that the
    // value is passed through.
    return VELTBase::EXIT_UNUSABLE_INPUT;
  };
  ToolRun r = run(tool, {"-in", input_, "-mode", "gauss", "-fraction", "0.25", "-window", "5", "-verbose", "-labels", "a",
                     "b c", "-", "-shifts", "-1.5", "-2e-3", "-filter:tol", "-0.5", "-algorithm:gauss:width", "0.3"});
  EXPECT_TRUE(tool.ran);
  EXPECT_EQ(r.code, VELTBase::EXIT_UNUSABLE_INPUT) << r.err;
  EXPECT_EQ(r.out, "");

  TestTool defaults;
  defaults.work = [](TestTool& t) {
    EXPECT_FALSE(t.getFlag_("verbose"));
    EXPECT_EQ(t.getStringOption_("mode"), "simple");
    EXPECT_EQ(t.getDoubleList_("shifts"), (DoubleList{0.5}));
    EXPECT_TRUE(t.getStringList_("labels").empty());
    return VELTBase::EXIT_OK;
  };
  EXPECT_EQ(run(defaults, {"-in", input_}).code, VELTBase::EXIT_OK);
}

TEST_F(VELTBaseTest, RequiredOptionMissing)
{
  TestTool tool;
  ToolRun r = run(tool, {"-mode", "gauss"});
  EXPECT_EQ(r.code, VELTBase::EXIT_OPTION_MISSING);
  EXPECT_FALSE(tool.ran);
  EXPECT_TRUE(r.err.hasSubstring("the option -in is required")) << r.err;
  // An empty text for a required option counts as not given.
  EXPECT_EQ(run({"-in", ""}).code, VELTBase::EXIT_OPTION_MISSING);
}

TEST_F(VELTBaseTest, InvalidValuesAreRefusedBeforeMain)
{
  dir_.write("input.txt", "text");
  std::string other_format = dir_.file("input.txt");
  struct Case
  {
    std::vector<std::string> extra;
    std::string message_part;
  };
  // These values can be read but are not allowed. NaN needs a check of its own because it compares
  // false with both limits; `filter:tol` has no limits and still refuses it. `input.MZML` passes
  // the format check and fails only because no file has that exact name.
  const Case cases[] = {
      {{"-mode", "median"}, "-mode: 'median' is not valid; valid strings are 'simple', 'gauss'"},
      {{"-fraction", "1.5"}, "-fraction: 1.5 is out of bounds (maximum 1)"},
      {{"-fraction", "-inf"}, "-fraction: -inf is out of bounds (minimum 0)"},
      {{"-fraction", "nan"}, "-fraction: nan is not a number"},
      {{"-filter:tol", "NaN"}, "-filter:tol: nan is not a number"},
      {{"-shifts", "1", "-nan"}, "-shifts: nan is not a number"},
      {{"-algorithm:gauss:width", "nan"}, "-algorithm:gauss:width: nan is not a number"},
      {{"-window", "0"}, "-window: 0 is out of bounds (minimum 1)"},
      {{"-algorithm:gauss:width", "-1"}, "-algorithm:gauss:width: -1 is out of bounds"},
      {{"-in", other_format}, "'" + other_format + "' given for the option -in has the extension 'txt'; valid formats: 'mzML'"},
      {{"-in", dir_.file("absent.mzML")}, "the input file '" + dir_.file("absent.mzML") + "' given for the option -in does not exist"},
      {{"-in", dir_.path() + "/input.MZML"}, "does not exist"},
      {{"-out", dir_.file("no/such/dir/out.mzML")}, "cannot be written (the directory '" + dir_.file("no/such/dir") + "' does not exist)"},
      {{"-out", dir_.path() + "/"}, "has no extension"},
  };
  for (const Case& c : cases)
  {
    // The extra arguments follow a valid `-in`. A row that gives `-in` again expects a message
    // about its own path, so the later value has to replace the earlier one.
    std::vector<std::string> args{"-in", input_};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TestTool tool;
    ToolRun r = run(tool, args);
    EXPECT_EQ(r.code, VELTBase::EXIT_BAD_PARAMETERS) << c.message_part;
    EXPECT_TRUE(r.err.hasSubstring(c.message_part)) << r.err;
    EXPECT_FALSE(tool.ran);
  }

  // Formats without force only warn; extensions compare without regard to case.
  ToolRun warned = run({"-in", input_, "-out_txt", dir_.file("table.tsv"), "-out", dir_.file("OUT.MZML")});
  EXPECT_EQ(warned.code, VELTBase::EXIT_OK) << warned.err;
  EXPECT_TRUE(warned.err.hasSubstring("Warning: the file '" + dir_.file("table.tsv") + "' given for the option -out_txt"));
}

TEST_F(VELTBaseTest, MalformedCommandLines)
{
  struct Case
  {
    std::vector<std::string> args;
    const char* message_part;
  };
  // Here the command line itself cannot be read, which gives another exit code than a readable but
  // forbidden value: `-window 1.5` is illegal syntax, `-window 0` a bad parameter. `-verbose`
  // after `-mode` is an option and not a value, and a flag takes no value, so the "true" after it
  // is left over.
  const Case cases[] = {
      {{"-bogus", "1"}, "unknown option '-bogus'"},
      {{"-algorithm:gauss:nothing", "1"}, "unknown option '-algorithm:gauss:nothing'"},
      {{"-fraction"}, "the option -fraction needs a value"},
      {{"-mode", "-verbose"}, "the option -mode needs a value"},
      {{"-fraction", "abc"}, "the value 'abc' of the option -fraction is not a number"},
      {{"-window", "1.5"}, "the value '1.5' of the option -window is not an integer"},
      {{"-window", "99999999999"}, "out of the integer range"},
      {{"-shifts", "1", "x"}, "the value 'x' of the option -shifts is not a number"},
      {{"-debug", "high"}, "-debug is not an integer"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"-verbose", "true"}, "unexpected argument 'true'"},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> args{"-in", input_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TestTool tool;
    ToolRun r = run(tool, args);
    EXPECT_EQ(r.code, VELTBase::EXIT_ILLEGAL_COMMAND_LINE) << c.message_part;
    EXPECT_TRUE(r.err.hasSubstring(c.message_part)) << r.err;
    // Malformed command lines also point the user to the help.
    EXPECT_TRUE(r.err.hasSubstring("Run 'TestTool -help'")) << r.err;
    EXPECT_FALSE(tool.ran);
  }
}

TEST_F(VELTBaseTest, IniRoundTripAndPrecedence)
{
  std::string ini = dir_.file("tool.ini");
  TestTool writer;
  // `-write_ini` stores the effective parameters, defaults included, and ends the run before
  // `main_`.
  ToolRun written = run(writer, {"-write_ini", ini, "-in", input_, "-mode", "gauss", "-fraction", "0.1", "-labels", "x",
                             "y", "-algorithm:gauss:width", "0.7"});
  ASSERT_EQ(written.code, VELTBase::EXIT_OK) << written.err;
  EXPECT_FALSE(writer.ran);

  // -ini gives back exactly the values that were written.
  TestTool reader;
  // Lives outside the function so that the parameters can be compared after the run. The reader
  // gets no `-in` on its command line; the required value comes from the INI file.
  Param seen;
  reader.work = [&](TestTool& t) {
    seen = t.getParam_();
    return VELTBase::EXIT_OK;
  };
  ASSERT_EQ(run(reader, {"-ini", ini}).code, VELTBase::EXIT_OK);
  EXPECT_EQ(seen, writer.getParam_());
  // 0.1 has no exact binary form, so exact equality holds only if the file keeps enough digits to
  // restore the same double.
  EXPECT_EQ(static_cast<double>(seen.getValue("fraction")), 0.1);
  EXPECT_EQ(seen.getValue("labels").toStringList(), (StringList{"x", "y"}));

  // The file is the tool's node with restrictions and section descriptions.
  Param file;
  ParamXMLFile().load(ini, file);
  EXPECT_EQ(file.getSectionDescription("TestTool"), "Smooths things for tests.");
  EXPECT_EQ(file.getSectionDescription("TestTool:algorithm"), "Algorithm section");
  EXPECT_EQ(file.getEntry("TestTool:mode").valid_strings, (StringList{"simple", "gauss"}));
  EXPECT_TRUE(file.hasTag("TestTool:window", "advanced"));

  // default < INI < command line
  TestTool mixed;
  mixed.work = [](TestTool& t) {
    EXPECT_EQ(t.getDoubleOption_("fraction"), 0.9);                                          // command line
    EXPECT_EQ(t.getStringOption_("mode"), "gauss");                                          // INI
    EXPECT_EQ(t.getIntOption_("window"), 3);                                                 // default
    EXPECT_EQ(static_cast<double>(t.getParam_().getValue("algorithm:gauss:width")), 0.05);  // command line
    return VELTBase::EXIT_OK;
  };
  ToolRun r = run(mixed, {"-fraction", "0.9", "-ini", ini, "-algorithm:gauss:width", "0.05"});
  EXPECT_EQ(r.code, VELTBase::EXIT_OK) << r.err;
  EXPECT_TRUE(mixed.ran);
}

TEST_F(VELTBaseTest, UnusableIniFiles)
{
  // Each file below has one defect. This one is well-formed, but its top node belongs to another
  // tool.
  Param other;
  other.setValue("OtherTool:in", "x");
  std::string other_ini = dir_.file("other.ini");
  ParamXMLFile().store(other_ini, other);

  Param typed;
  typed.setValue("TestTool:window", "wide");
  std::string typed_ini = dir_.file("typed.ini");
  ParamXMLFile().store(typed_ini, typed);

  Param invalid;
  // A plain Param has no limits, so 7 is stored without complaint; it is refused when the tool
  // applies its own maximum of 1.
  invalid.setValue("TestTool:fraction", 7.0);
  std::string invalid_ini = dir_.file("invalid.ini");
  ParamXMLFile().store(invalid_ini, invalid);

  Param not_a_number;
  not_a_number.setValue("TestTool:filter:tol", std::nan(""));
  std::string nan_ini = dir_.file("nan.ini");
  ParamXMLFile().store(nan_ini, not_a_number);

  struct Case
  {
    std::string ini;
    const char* message_part;
  };
  // Whatever is wrong with the file, the exit code is that of a bad parameter. The number
  // 99999999999 thus gives a different code here than on the command line. It is written as raw
  // XML because it does not fit into an `int` value of a Param.
  const Case cases[] = {
      {nan_ini, "-filter:tol: nan is not a number"},
      {dir_.file("absent.ini"), "cannot use the INI file"},
      {dir_.write("broken.ini", "<PARAMETERS>"), "given for -ini: While loading"},
      {other_ini, "holds no parameters of TestTool"},
      {typed_ini, "'window' needs a value of type integer"},
      {invalid_ini, "-fraction: 7 is out of bounds"},
      {dir_.write("huge.ini", "<PARAMETERS><NODE name=\"TestTool\"><ITEM name=\"window\" type=\"int\" "
                              "value=\"99999999999\"/></NODE></PARAMETERS>"),
       "the value '99999999999' of 'window' is out of the integer range"},
  };
  for (const Case& c : cases)
  {
    ToolRun r = run({"-in", input_, "-ini", c.ini});
    EXPECT_EQ(r.code, VELTBase::EXIT_BAD_PARAMETERS) << c.message_part;
    EXPECT_TRUE(r.err.hasSubstring(c.message_part)) << r.err;
  }

  // An unknown name in an INI file is only reported and skipped, whereas an unknown option on the
  // command line ends the run.
  Param unknown;
  unknown.setValue("TestTool:retired_option", 1);
  std::string unknown_ini = dir_.file("unknown.ini");
  ParamXMLFile().store(unknown_ini, unknown);
  ToolRun r = run({"-in", input_, "-ini", unknown_ini});
  EXPECT_EQ(r.code, VELTBase::EXIT_OK);
  EXPECT_TRUE(r.err.hasSubstring("unknown parameter 'retired_option'; it is ignored")) << r.err;

  EXPECT_EQ(run({"-in", input_, "-write_ini", dir_.file("no/dir/x.ini")}).code, VELTBase::EXIT_BAD_PARAMETERS);
}

TEST_F(VELTBaseTest, HelpListsEveryOptionInOrder)
{
  TestTool tool;
  // The invalid mode is there on purpose: `-help` takes priority over the check of values, so the
  // run succeeds and prints nothing to the error stream.
  ToolRun r = run(tool, {"-mode", "bogus", "-help"});
  EXPECT_EQ(r.code, VELTBase::EXIT_OK);
  EXPECT_FALSE(tool.ran);
  EXPECT_EQ(r.err, "");
  const String& help = r.out;
  EXPECT_TRUE(help.hasPrefix("TestTool -- Smooths things for tests.\nVersion: " + VersionInfo::getVersion())) << help;

  const char* in_order[] = {
      "-in <file>*",
      "Input file. (valid formats: 'mzML')",
      "-out <file> ",
      "-mode <mode>",
      "Smoothing mode. (default: 'simple') (valid: 'simple', 'gauss')",
      "Fraction of scans. (default: '0.5') (min: 0) (max: 1)",
      "Window size. (default: '3') (min: 1) (advanced)",
      "\n\n  -verbose",  // the empty line of addEmptyLine_
      "-labels <names>",
      "Shifts. (default: '0.5')",
      "filter: Filter settings.",
      "-filter:tol <tol>",
      "algorithm: Algorithm section",
      "-algorithm:gauss:width <number>",
      "Kernel width. (default: '0.2') (min: 0)",
      "-algorithm:gauss:passes <integer>",
      "Common options:",
      "-ini <file>",
      "-write_ini <file>",
      "-debug <n>",
  };
  // Each search starts where the previous part was found, so a part that occurs only earlier in
  // the text is reported like a missing one.
  size_t position = 0;
  for (const char* part : in_order)
  {
    size_t found = help.find(part, position);
    // Has to stop the test, since `npos` would be useless as the start of the next search.
    ASSERT_NE(found, String::npos) << "'" << part << "' missing or out of order in:\n" << help;
    position = found;
  }

  // Without any argument the usage is shown as well.
  ToolRun bare = run({});
  // With no arguments at all the missing `-in` is not an error, unlike in a command line that sets
  // some other option.
  EXPECT_EQ(bare.code, VELTBase::EXIT_OK);
  EXPECT_TRUE(bare.out.hasSubstring("Common options:"));
}

TEST_F(VELTBaseTest, EscapedExceptionsGiveTheirOwnExitCode)
{
  TestTool tarvex_error;
  tarvex_error.work = [](TestTool&) -> VELTBase::ExitCodes {
    // Line and function are fixed texts, so the message can be compared literally. The expected
    // part starts at the file name because `__FILE__` may contain a directory.
    throw Exception::ParseError(__FILE__, 4711, "void work()", "bad.csv", "broken line");
  };
  ToolRun r = run(tarvex_error, {"-in", input_});
  EXPECT_EQ(r.code, VELTBase::EXIT_UNEXPECTED_EXCEPTION);
  EXPECT_TRUE(r.err.hasSubstring("ParseError")) << r.err;
  EXPECT_TRUE(r.err.hasSubstring("VELTBaseTest.cpp, line 4711, function void work(): broken line: bad.csv")) << r.err;

  TestTool std_error;
  // `lexical_cast` throws a class derived from `std::exception`, whose `what()` text ends up in
  // the message.
  std_error.work = [](TestTool&) { return static_cast<VELTBase::ExitCodes>(boost::lexical_cast<int>("twelve")); };
  r = run(std_error, {"-in", input_});
  EXPECT_EQ(r.code, VELTBase::EXIT_UNEXPECTED_EXCEPTION);
  EXPECT_TRUE(r.err.hasSubstring("Error: unexpected exception: bad lexical cast")) << r.err;

  TestTool anything;
  // An `int` is no `std::exception`, so only a handler for everything can turn it into an exit
  // code.
  anything.work = [](TestTool&) -> VELTBase::ExitCodes { throw 42; };
  EXPECT_EQ(run(anything, {"-in", input_}).code, VELTBase::EXIT_UNEXPECTED_EXCEPTION);
}

// Values an algorithm refuses late and output paths that cannot be used are illegal parameters,
// as the checks before main_ report them; a document that cannot be stored stays an error.
TEST_F(VELTBaseTest, RefusedValuesAndUnusableOutputsFoundInMainAreIllegalParameters)
{
  // With 305 characters the name exceeds the 255 that common file systems allow, although its
  // directory exists.
  const std::string long_name = dir_.file(std::string(300, 'n') + ".mzML");
  struct Case
  {
    std::function<void()> fail;
    int code;
    std::string message;
  };
  // The last two rows throw the same exception type and get different codes. The long name cannot
  // be used as a path, so the option is at fault; `fine.mzML` could be created, so the failure
  // lies in the content.
  const Case cases[] = {
      {[] {
         Param refused;
         refused.setValue("width", -1.0);
         Smoother().setParameters(refused);
       },
       VELTBase::EXIT_BAD_PARAMETERS, "Error: invalid parameter: Smoother: invalid value '-1' for the parameter 'width'"},
      {[&] { throw Exception::UnableToCreateFile(__FILE__, __LINE__, "work", long_name, "File name too long"); },
       VELTBase::EXIT_BAD_PARAMETERS, "Error: the output file '" + long_name + "' cannot be written (file name too long)."},
      {[&] {
         throw Exception::UnableToCreateFile(__FILE__, __LINE__, "work", dir_.file("fine.mzML"), "a text XML cannot hold");
       },
       VELTBase::EXIT_UNEXPECTED_EXCEPTION, "unexpected exception UnableToCreateFile"},
  };
  for (const Case& c : cases)
  {
    TestTool tool;
    tool.work = [&](TestTool&) -> VELTBase::ExitCodes {
      c.fail();
      // Reached only if `fail` does not throw; the code then differs from the expected one and the
      // row fails.
      return VELTBase::EXIT_OK;
    };
    ToolRun r = run(tool, {"-in", input_});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(r.err.hasSubstring(c.message)) << r.err;
  }
}

TEST_F(VELTBaseTest, ProcessingRecordCarriesEffectiveParameters)
{
  TestTool tool;
  DataProcessing record;
  tool.work = [&](TestTool& t) {
    record = t.getProcessingInfo_(DataProcessing::FILTERING);
    return VELTBase::EXIT_OK;
  };
  // One second is taken off so that a completion time kept in whole seconds still passes:
  // 12:00:05.9 cut to 12:00:05 is not earlier than 12:00:04.9.
  QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  ASSERT_EQ(run(tool, {"-in", input_, "-fraction", "0.75", "-algorithm:gauss:width", "0.4"}).code, VELTBase::EXIT_OK);

  EXPECT_EQ(record.getSoftware().getName(), "TestTool");
  EXPECT_EQ(record.getSoftware().getVersion(), VersionInfo::getVersion());
  EXPECT_EQ(record.getProcessingActions(), std::set<DataProcessing::ProcessingAction>{DataProcessing::FILTERING});
  EXPECT_TRUE(record.getCompletionTime().isValid());
  EXPECT_GE(record.getCompletionTime(), DateTime(before));
  EXPECT_EQ(record.getMetaValue("parameter: in").toString(), input_);
  EXPECT_EQ(static_cast<double>(record.getMetaValue("parameter: fraction")), 0.75);
  // `window` was not given, so the record holds defaults as well as values from the command line,
  // each with its type.
  EXPECT_EQ(static_cast<int>(record.getMetaValue("parameter: window")), 3);
  EXPECT_EQ(record.getMetaValue("parameter: verbose").toString(), "false");
  EXPECT_EQ(static_cast<double>(record.getMetaValue("parameter: algorithm:gauss:width")), 0.4);
  EXPECT_FALSE(record.metaValueExists("parameter: ini"));
}

TEST_F(VELTBaseTest, AddDataProcessingAppendsToSpectraThenChromatograms)
{
  TestTool tool;
  DataProcessing record;
  record.setSoftware(Software("TestTool", "1"));
  record.getProcessingActions().insert(DataProcessing::SMOOTHING);

  // Without spectra or chromatograms there is nothing to attach the record to, and none may be
  // created for it.
  MSExperiment<> empty;
  tool.addDataProcessing_(empty, record);
  EXPECT_TRUE(empty.getSpectra().empty());
  EXPECT_TRUE(empty.getChromatograms().empty());

  MSExperiment<> map;
  map.getSpectra().resize(2);
  map.getChromatograms().resize(1);
  // Gives the settings of the experiment some content, so that the final comparison would notice a
  // loss.
  map.setMetaValue("U", 3.0);
  MSExperiment<> before = map;
  tool.addDataProcessing_(map, record);
  // The second call must add an equal record and neither replace nor skip it, hence two entries
  // per spectrum.
  tool.addDataProcessing_(map, record);
  for (const auto& spectrum : map.getSpectra())
    EXPECT_EQ(spectrum.getDataProcessing(), (std::vector<DataProcessing>{record, record}));
  EXPECT_EQ(map.getChromatograms()[0].getDataProcessing(), (std::vector<DataProcessing>{record, record}));
  // The casts restrict the comparison to the settings of the experiment, as the spectra and
  // chromatograms have changed.
  EXPECT_EQ(static_cast<ExperimentalSettings&>(map), static_cast<ExperimentalSettings&>(before));
}

TEST_F(VELTBaseTest, ParseRange)
{
  TestTool tool;
  struct Case
  {
    const char* text;
    double low;
    double high;
  };
  // A side left empty keeps the value passed in, here -1 and 1: ":20" gives -1 and 20. "10:" gives
  // 10 and 1, so the order of the two is not checked.
  const Case cases[] = {
      {"10:20", 10, 20}, {":20", -1, 20}, {"10:", 10, 1}, {":", -1, 1}, {"", -1, 1}, {" -5.5 : 1e3 ", -5.5, 1000},
  };
  for (const Case& c : cases)
  {
    double low = -1;
    double high = 1;
    tool.parseRange_(c.text, low, high);
    EXPECT_EQ(low, c.low) << c.text;
    EXPECT_EQ(high, c.high) << c.text;
  }
  // A text that is not empty needs exactly one colon, and each side must be empty or a number
  // other than NaN.
  for (const char* bad : {"10", "a:5", "1:2:3", "5:x", "nan:5", ":NaN"})
  {
    double low = -1;
    double high = 1;
    EXPECT_THROW(tool.parseRange_(bad, low, high), Exception::ConversionError) << bad;
    // Matters for "5:x": the left side is readable, yet `low` must not become 5 when the right
    // side fails.
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 1);
  }
}

TEST_F(VELTBaseTest, DebugLevelAndProgressOptions)
{
  TestTool tool;
  tool.work = [](TestTool& t) {
    // A message appears if its level is not above the `-debug` value, so with 2 the first is
    // printed and the next is not.
    t.writeDebug_("level two", 2);
    t.writeDebug_("level three", 3);
    Param p;
    p.setValue("key", "value");
    t.writeDebug_("a param", p, 1);
    // The tool was constructed with progress enabled; `-no_progress` overrides that before `main_`
    // starts.
    EXPECT_EQ(t.log_type_, ProgressLogger::NONE);
    return VELTBase::EXIT_OK;
  };
  ToolRun r = run(tool, {"-in", input_, "-debug", "2", "-no_progress"});
  EXPECT_EQ(r.code, VELTBase::EXIT_OK);
  EXPECT_TRUE(r.err.hasSubstring("level two\n"));
  EXPECT_FALSE(r.err.hasSubstring("level three"));
  EXPECT_TRUE(r.err.hasSubstring("a param\n\"key\" -> \"value\""));
  EXPECT_EQ(r.out, "");

  // No run is needed, as the constructor alone sets the type.
  TestTool quiet(false);
  EXPECT_EQ(quiet.log_type_, ProgressLogger::NONE);
  TestTool loud;
  EXPECT_EQ(loud.log_type_, ProgressLogger::CMD);
}
