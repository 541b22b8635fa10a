/*
 * Provides the frame in which a command-line tool runs: it collects the declared options, merges
 * their values from several sources, checks them and then hands control to main_. Two tables are
 * filled during declareOptions_ and must agree: parameters_ keeps kind, order and help text, while
 * defaults_ keeps typed default values and their restrictions. run_ copies defaults_ into param_,
 * lays the INI file and then the command line over it, and the getters read the result from there.
 * Problems found on the way are logged and turned into an exit code, and exceptions that escape
 * run_ are turned into one by main.
 */
#include <Tarvex/APPLICATIONS/VELTBase.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/CONCEPT/VersionInfo.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>

namespace Tarvex
{
  namespace
  {
    // Names reserved for the framework: registerOption_ refuses them and the parser sends them to
    // parseStandard_. That method treats a name it does not test for as debug, so a new entry here
    // needs its own branch there.
    const StringList standard_option_names = {"ini", "write_ini", "help", "debug", "no_progress"};

    // The parameter is long long so that the test happens before narrowing. With a 32-bit int,
    // 2147483647 passes and 2147483648 does not.
    bool fitsInt(long long number) { return number >= INT_MIN && number <= INT_MAX; }

    bool isStandardOption(const String& name)
    {
      return std::find(standard_option_names.begin(), standard_option_names.end(), name) !=
             standard_option_names.end();
    }

    // A letter or underscore must follow the one or two dashes. So '-in' and '--in' are options,
    // while '-5', '-.5', '-' and '--' are not and can be taken as values.
    bool looksLikeOption(const String& token)
    {
      if (token.size() < 2 || token[0] != '-') return false;
      size_t start = token[1] == '-' ? 2 : 1;
      if (start >= token.size()) return false;
      // std::isalpha is undefined for negative arguments other than EOF, which a plain char above
      // 127 can be, hence the cast.
      unsigned char first = static_cast<unsigned char>(token[start]);
      return std::isalpha(first) || first == '_';
    }

    // Expects a token that looksLikeOption accepted, because it reads token[1] without a length
    // check. Both '-in' and '--in' give 'in'.
    String optionName(const String& token) { return token.substr(token[1] == '-' ? 2 : 1); }

    // Decides, through acceptsValue, whether a token shaped like an option may still be read as a
    // number.
    bool isNumericType(DataValue::DataType type)
    {
      return type == DataValue::INT_VALUE || type == DataValue::DOUBLE_VALUE || type == DataValue::INT_LIST ||
             type == DataValue::DOUBLE_LIST;
    }

    bool isListType(DataValue::DataType type)
    {
      return type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
    }

    // Tests by converting and dropping the result. Only ConversionError means no; other exceptions
    // pass through to the caller.
    bool parsesAsDouble(const String& text)
    {
      try
      {
        text.toDouble();
        return true;
      }
      catch (const Exception::ConversionError&)
      {
        return false;
      }
    }

    // A list is empty only when it has no items, so a list holding one empty text counts as a
    // value. A number has a non-empty text form, so 0 is a value too.
    bool isEmptyValue(const DataValue& value)
    {
      return isListType(value.valueType()) ? value.toStringList().empty() : value.toString().empty();
    }

    String quotedList(const StringList& items)
    {
      String result;
      // The separator depends on whether something has been written yet. An empty first item still
      // leaves two quotes in the result, so the next one gets its comma: {a, b} becomes 'a', 'b',
      // and an empty list gives an empty text.
      for (const String& item : items) result += (result.empty() ? "'" : ", '") + item + "'";
      return result;
    }

    // Formats a value for the help text. Doubles go through String::shortest, alone or in a list,
    // so that both forms read alike; the other types use their own text form.
    String valueText(const DataValue& value)
    {
      switch (value.valueType())
      {
        case DataValue::DOUBLE_VALUE: return "'" + String::shortest(static_cast<double>(value)) + "'";
        case DataValue::DOUBLE_LIST:
        {
          StringList items;
          for (double d : value.toDoubleList()) items.push_back(String::shortest(d));
          return quotedList(items);
        }
        case DataValue::STRING_LIST:
        case DataValue::INT_LIST: return quotedList(value.toStringList());
        default: return "'" + value.toString() + "'";
      }
    }

    // Placeholder for subsection parameters, which come from a Param and so have no argument text
    // of their own as registered options do.
    String argumentFor(DataValue::DataType type)
    {
      switch (type)
      {
        case DataValue::INT_VALUE: return "<integer>";
        case DataValue::DOUBLE_VALUE: return "<number>";
        case DataValue::STRING_LIST: return "<texts>";
        case DataValue::INT_LIST: return "<integers>";
        case DataValue::DOUBLE_LIST: return "<numbers>";
        default: return "<text>";
      }
    }

    // Completes a sentence whose opening quote the caller writes: "Run '" plus the tool name plus
    // this text gives "Run 'NAME -help' for the list of options."
    const char* usageHint = " -help' for the list of options.";
  }

  /// The framework's own options, taken from the command line only.
  struct VELTBase::StandardOptions
  {
    bool help = false;
    bool no_progress = false;
    // Empty means not given, for this and write_ini. An explicit empty argument, as in -ini "", is
    // therefore treated as if the option were absent.
    String ini;
    String write_ini;
    int debug = 0;
  };

  /// Turns argv into typed values of registered options (and the standard options).
  class VELTBase::CommandLine
  {
  public:
    // Keeps a reference to the tool, which must outlive this object and have declared its options
    // already, since parse looks names and types up in its tables.
    explicit CommandLine(const VELTBase& tool) : tool_(tool) {}

    /// False on a malformed command line; error() then says what is wrong.
    bool parse(int argc, const char** argv)
    {
      // Starts at 1 to skip the program name. The loop has no increment of its own: i is passed by
      // reference to the helpers, which move it past the values they consume.
      for (int i = 1; i < argc;)
      {
        String token = argv[i++];
        if (!looksLikeOption(token))
          return fail("unexpected argument '" + token + "' (values follow their option: -name value)");
        String name = optionName(token);
        if (isStandardOption(name))
        {
          if (!parseStandard_(name, argc, argv, i)) return false;
          continue;
        }
        // Looked up in defaults_ rather than parameters_, because parameters inside a subsection,
        // such as 'algo:size', exist only there.
        const Param::ParamEntry* entry = tool_.defaults_.exists(name) ? &tool_.defaults_.getEntry(name) : nullptr;
        if (!entry) return fail("unknown option '" + token + "'");
        // Null for a subsection parameter, which is then parsed by the type of its default value
        // alone.
        const ParameterInformation* option = tool_.findOption_(name);
        // Flags are stored as text, so without this branch parseValue_ would demand a value. A
        // flag takes none: in '-flag true' the word 'true' is reported as an unexpected argument.
        if (option && option->kind == OptionKind::FLAG)
        {
          values_.setValue(name, String("true"));
          continue;
        }
        // The type of the registered default is the type of the option, so it decides how the
        // following tokens are converted.
        if (!parseValue_(name, entry->value.valueType(), argc, argv, i)) return false;
      }
      return true;
    }

    // Holds only what the command line set, not the defaults, so that run_ can lay it over the INI
    // values without resetting the others. After a failed parse it may be partly filled.
    const Param& values() const { return values_; }
    const StandardOptions& standard() const { return standard_; }
    const String& error() const { return error_; }

  private:
    // Returns false so that a caller can store the message and leave with a single return
    // statement.
    bool fail(const String& message)
    {
      error_ = message;
      return false;
    }

    static bool acceptsValue(const String& token, DataValue::DataType type)
    {
      return !looksLikeOption(token) || (isNumericType(type) && parsesAsDouble(token));
    }

    // Handles the reserved options, whose values go to standard_ and not to values_. They
    // therefore do not end up in param_ or in a written INI file.
    bool parseStandard_(const String& name, int argc, const char** argv, int& i)
    {
      if (name == "help")
      {
        standard_.help = true;
        return true;
      }
      if (name == "no_progress")
      {
        standard_.no_progress = true;
        return true;
      }
      // The type matters only to acceptsValue here: a file name that looks like an option is
      // refused, so '-ini -debug 1' reports a missing value instead of opening a file called
      // '-debug'.
      DataValue::DataType type = name == "debug" ? DataValue::INT_VALUE : DataValue::STRING_VALUE;
      if (i >= argc || !acceptsValue(argv[i], type)) return fail("the option -" + name + " needs a value");
      String value = argv[i++];
      if (name == "ini")
        standard_.ini = value;
      else if (name == "write_ini")
        standard_.write_ini = value;
      else
      {
        DataValue level;
        if (!convert_(name, value, DataValue::INT_VALUE, level)) return false;
        // '-debug -1' gets this far because '-1' does not look like an option and converts well;
        // the sign has to be tested separately.
        if (static_cast<long long>(level) < 0) return fail("the value '" + value + "' of the option -debug is negative");
        standard_.debug = static_cast<int>(level);
      }
      return true;
    }

    // Reads one value for a scalar type, or as many as follow for a list type, and stores the
    // result under the type the option was registered with.
    bool parseValue_(const String& name, DataValue::DataType type, int argc, const char** argv, int& i)
    {
      if (!isListType(type))
      {
        // The bound is tested first, so argv[i] is not read when the option is the last token.
        if (i >= argc || !acceptsValue(argv[i], type)) return fail("the option -" + name + " needs a value");
        DataValue value;
        if (!convert_(name, argv[i++], type, value)) return false;
        values_.setValue(name, value);
        return true;
      }
      StringList texts;
      IntList ints;
      DoubleList doubles;
      // Takes tokens until one looks like another option: for an integer list, '-n 1 2 -3 -out x'
      // yields 1, 2, -3 and stops at '-out'. No value at all is allowed and sets an empty list,
      // which replaces a non-empty default.
      for (; i < argc && acceptsValue(argv[i], type); ++i)
      {
        // Items are converted one by one as the matching scalar type, so lists share the range
        // check and the error messages of single values.
        DataValue::DataType element = type == DataValue::INT_LIST      ? DataValue::INT_VALUE
                                      : type == DataValue::DOUBLE_LIST ? DataValue::DOUBLE_VALUE
                                                                       : DataValue::STRING_VALUE;
        DataValue value;
        if (!convert_(name, argv[i], element, value)) return false;
        if (element == DataValue::INT_VALUE) ints.push_back(static_cast<int>(value));
        else if (element == DataValue::DOUBLE_VALUE) doubles.push_back(static_cast<double>(value));
        else texts.push_back(value.toString());
      }
      // The three containers are kept apart so that the stored value has the registered list type
      // even when it has no items.
      if (type == DataValue::INT_LIST) values_.setValue(name, ints);
      else if (type == DataValue::DOUBLE_LIST) values_.setValue(name, doubles);
      else values_.setValue(name, texts);
      return true;
    }

    // Turns one token into a value of a scalar type. On failure it sets the error text, returns
    // false and leaves value as it was.
    bool convert_(const String& name, const String& text, DataValue::DataType type, DataValue& value)
    {
      try
      {
        if (type == DataValue::INT_VALUE)
        {
          // Read as 64 bits first, so that 3000000000 is reported as out of range and not as
          // something that is no integer.
          long long number = text.toInt64();
          if (!fitsInt(number))
            return fail("the value '" + text + "' of the option -" + name + " is out of the integer range");
          value = DataValue(number);
        }
        else if (type == DataValue::DOUBLE_VALUE)
          value = DataValue(text.toDouble());
        else
          value = DataValue(text);
        return true;
      }
      catch (const Exception::ConversionError&)
      {
        // Only the two numeric branches call a converting function, so a type other than integer
        // means a number was expected.
        return fail("the value '" + text + "' of the option -" + name + " is not " +
                    (type == DataValue::INT_VALUE ? "an integer" : "a number"));
      }
    }

    // Source of the option names, kinds and types. It is read only; parsed values are collected in
    // values_ until run_ merges them.
    const VELTBase& tool_;
    Param values_;
    StandardOptions standard_;
    String error_;
  };

  // Sets only the tool's own data. Options are declared in run_, so the parameter tables are still
  // empty after construction, and an empty version falls back to the one of VersionInfo.
  VELTBase::VELTBase(const String& name, const String& description, bool official, bool show_progress,
                     bool require_args, const String& version)
      : tool_name_(name), tool_description_(description),
        log_type_(show_progress ? ProgressLogger::CMD : ProgressLogger::NONE), official_(official),
        require_args_(require_args), version_(version.empty() ? VersionInfo::getVersion() : version)
  {
  }

  VELTBase::~VELTBase() = default;

  // The cast is needed because char** does not convert implicitly to const char** in C++.
  VELTBase::ExitCodes VELTBase::main(int argc, char** argv)
  {
    return main(argc, const_cast<const char**>(argv));
  }

  // Outermost barrier: whatever run_ throws, including from declareOptions_ and main_, ends as a
  // log line and an exit code. The specific handlers must stay above the general ones, since
  // std::bad_alloc is a std::exception and the first match wins.
  VELTBase::ExitCodes VELTBase::main(int argc, const char** argv)
  {
    try
    {
      return run_(argc, argv);
    }
    catch (const Exception::BaseException& e)
    {
      return fail_(e);
    }
    catch (const std::bad_alloc&)
    {
      Log_error << "Error: the program ran out of memory." << std::endl;
    }
    catch (const std::exception& e)
    {
      Log_error << "Error: unexpected exception: " << e.what() << std::endl;
    }
    catch (...)
    {
      Log_error << "Error: unexpected exception of unknown type" << std::endl;
    }
    return EXIT_UNEXPECTED_EXCEPTION;
  }

  // Fixes the order of a run: declare, help, parse, INI file, command line, optional INI output,
  // checks, main_. Later steps rely on the tables filled by earlier ones.
  VELTBase::ExitCodes VELTBase::run_(int argc, const char** argv)
  {
    // Emptied so that a second call of main on the same object can declare its options again;
    // registerOption_ would otherwise throw for names that are already known.
    parameters_.clear();
    defaults_.clear();
    declareOptions_();
    // The copy carries limits, valid strings and formats along with the values. The checks read
    // param_, so a restriction set on defaults_ after this point would not reach them.
    param_ = defaults_;

    // Searches the raw arguments before parsing, so help is shown even if the rest of the line is
    // malformed. std::min keeps the range empty when argc is 0.
    bool wants_help = std::any_of(argv + std::min(argc, 1), argv + argc, [](const char* token) {
      return String(token) == "-help" || String(token) == "--help";
    });
    // Comes after declareOptions_ because the help text is built from the declared options. A call
    // without arguments counts as a request for help only if the tool requires arguments, and it
    // ends with EXIT_OK.
    if (wants_help || (argc <= 1 && require_args_))
    {
      printUsage_();
      return EXIT_OK;
    }

    CommandLine line(*this);
    if (!line.parse(argc, argv))
    {
      Log_error << "Error: " << line.error() << ".\nRun '" << tool_name_ << usageHint << std::endl;
      return EXIT_ILLEGAL_COMMAND_LINE;
    }
    const StandardOptions& standard = line.standard();
    setDebugLevel(standard.debug);
    if (standard.no_progress) log_type_ = ProgressLogger::NONE;

    if (!standard.ini.empty())
    {
      if (ExitCodes code = applyIniFile_(standard.ini); code != EXIT_OK) return code;
    }
    // Applied after the INI file so that the command line wins: with default 1, 2 in the INI file
    // and 3 on the command line, the value is 3.
    param_.update(line.values());
    // Placed before the checks so that an INI file can be written while required options are still
    // empty, which lets a user create one to fill in.
    if (!standard.write_ini.empty()) return writeIniFile_(standard.write_ini);

    // Goes before checkValues_, whose file checks accept an empty name and leave it to this step
    // to reject one that is required.
    if (ExitCodes code = checkRequired_(); code != EXIT_OK) return code;
    if (ExitCodes code = checkValues_(); code != EXIT_OK) return code;
    writeDebug_("Parameters of " + tool_name_ + ":", param_, 2);
    return main_(argc, argv);
  }

  // ---- registration ----

  void VELTBase::registerOption_(const String& name, OptionKind kind, const String& argument,
                                 const DataValue& default_value, const String& description, bool required,
                                 bool advanced, const StringList& tags)
  {
    // Shared end point of the typed register methods. It is the place that keeps defaults_ and
    // parameters_ in step, and it throws before touching either one if the name cannot be used.
    if (name.empty() || isStandardOption(name) || defaults_.exists(name))
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the option name '" + name + "' is empty, reserved or registered twice");
    }
    StringList all_tags;
    if (required) all_tags.push_back("required");
    if (advanced) all_tags.push_back("advanced");
    // The tags record in defaults_ what kind and the two booleans say in parameters_, so code that
    // sees only a Param entry can tell too; optionDetails_ relies on 'advanced' this way.
    if (kind == OptionKind::INPUT_FILE || kind == OptionKind::INPUT_FILE_LIST) all_tags.push_back("input file");
    if (kind == OptionKind::OUTPUT_FILE || kind == OptionKind::OUTPUT_FILE_LIST) all_tags.push_back("output file");
    for (const String& tag : tags)
    {
      // Skips tags that are already present, for instance when a caller passes 'required' along
      // with the boolean.
      if (std::find(all_tags.begin(), all_tags.end(), tag) == all_tags.end()) all_tags.push_back(tag);
    }
    defaults_.setValue(name, default_value, description, all_tags);
    parameters_.push_back(ParameterInformation{name, kind, argument, description, required, advanced, true});
  }

  void VELTBase::registerInputFile_(const String& name, const String& argument, const String& default_value,
                                    const String& description, bool required, bool advanced, const StringList& tags)
  {
    registerOption_(name, OptionKind::INPUT_FILE, argument, default_value, description, required, advanced, tags);
  }

  void VELTBase::registerInputFileList_(const String& name, const String& argument, const StringList& default_value,
                                        const String& description, bool required, bool advanced,
                                        const StringList& tags)
  {
    registerOption_(name, OptionKind::INPUT_FILE_LIST, argument, default_value, description, required, advanced, tags);
  }

  void VELTBase::registerOutputFile_(const String& name, const String& argument, const String& default_value,
                                     const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::OUTPUT_FILE, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerOutputFileList_(const String& name, const String& argument, const StringList& default_value,
                                         const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::OUTPUT_FILE_LIST, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerStringOption_(const String& name, const String& argument, const String& default_value,
                                       const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::STRING, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerStringList_(const String& name, const String& argument, const StringList& default_value,
                                     const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::STRING_LIST, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerDoubleOption_(const String& name, const String& argument, double default_value,
                                       const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::DOUBLE, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerDoubleList_(const String& name, const String& argument, const DoubleList& default_value,
                                     const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::DOUBLE_LIST, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerIntOption_(const String& name, const String& argument, int default_value,
                                    const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::INT, argument, default_value, description, required, advanced);
  }

  void VELTBase::registerIntList_(const String& name, const String& argument, const IntList& default_value,
                                  const String& description, bool required, bool advanced)
  {
    registerOption_(name, OptionKind::INT_LIST, argument, default_value, description, required, advanced);
  }

  // A flag is a text option limited to 'true' and 'false'. The command line can only switch it on,
  // while an INI file may set either text, and checkValues_ rejects others.
  void VELTBase::registerFlag_(const String& name, const String& description, bool advanced)
  {
    registerOption_(name, OptionKind::FLAG, "", String("false"), description, false, advanced);
    defaults_.setValidStrings(name, {"true", "false"});
  }

  // Adds a group of parameters supplied by getSubsectionDefaults_. They enter defaults_ under
  // 'name:', while parameters_ gets one entry for the whole group, so findOption_ does not find
  // its members.
  void VELTBase::registerSubsection_(const String& name, const String& description)
  {
    if (name.empty() || defaults_.hasSection(name))
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the subsection name '" + name + "' is empty or registered twice");
    }
    defaults_.insert(name + ":", getSubsectionDefaults_(name));
    defaults_.setSectionDescription(name, description);
    parameters_.push_back(ParameterInformation{name, OptionKind::SUBSECTION, "", description, false, false, true});
  }

  // Adds a heading and a section description but no values. Options shown below it are registered
  // one by one with their own names.
  void VELTBase::registerVELTSubsection_(const String& name, const String& description)
  {
    defaults_.setSectionDescription(name, description);
    parameters_.push_back(ParameterInformation{name, OptionKind::SECTION, "", description, false, false, true});
  }

  // Affects only the help layout. Its empty name cannot clash with an option, as registerOption_
  // refuses empty names.
  void VELTBase::addEmptyLine_()
  {
    parameters_.push_back(ParameterInformation{"", OptionKind::EMPTY_LINE, "", "", false, false, true});
  }

  // Formats are kept with the value in defaults_, but whether a mismatch is an error or a warning
  // is kept in parameters_, hence the search. Call it after registering the option, or the loop
  // finds nothing to mark.
  void VELTBase::setValidFormats_(const String& name, const StringList& formats, bool force)
  {
    defaults_.setValidFormats(name, formats);
    for (ParameterInformation& option : parameters_)
    {
      if (option.name == name && option.kind != OptionKind::EMPTY_LINE) option.force_formats = force;
    }
  }

  void VELTBase::setValidStrings_(const String& name, const StringList& strings) { defaults_.setValidStrings(name, strings); }
  void VELTBase::setMinInt_(const String& name, int min) { defaults_.setMinInt(name, min); }
  void VELTBase::setMaxInt_(const String& name, int max) { defaults_.setMaxInt(name, max); }
  void VELTBase::setMinFloat_(const String& name, double min) { defaults_.setMinFloat(name, min); }
  void VELTBase::setMaxFloat_(const String& name, double max) { defaults_.setMaxFloat(name, max); }

  // Base version with no parameters. A tool that registers a subsection supplies its own defaults
  // by name, or the section stays without values.
  Param VELTBase::getSubsectionDefaults_(const String&) const { return Param(); }

  // ---- values ----

  const VELTBase::ParameterInformation* VELTBase::findOption_(const String& name) const
  {
    // Finds real options only and returns null for headings, subsections and blank lines. The
    // pointer refers into parameters_ and can dangle once another option is registered.
    for (const ParameterInformation& option : parameters_)
    {
      bool is_option = option.kind != OptionKind::EMPTY_LINE && option.kind != OptionKind::SECTION &&
                       option.kind != OptionKind::SUBSECTION;
      if (is_option && option.name == name) return &option;
    }
    return nullptr;
  }

  // Common gate of the typed getters: the name must be registered, its kind must be among those
  // the getter allows, and a required option must have a value. Violations throw, and main turns
  // an uncaught one into an exit code.
  const DataValue& VELTBase::optionValue_(const String& name, std::initializer_list<OptionKind> kinds) const
  {
    const ParameterInformation* option = findOption_(name);
    if (!option)
    {
      throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        "the option '" + name + "' is not registered by " + tool_name_);
    }
    if (std::find(kinds.begin(), kinds.end(), option->kind) == kinds.end())
    {
      throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        "the option '" + name + "' is not of the kind asked for");
    }
    // Reads param_, so the getters return merged values only once run_ has applied the INI file
    // and the command line.
    const DataValue& value = param_.getValue(name);
    if (option->required && isEmptyValue(value))
      throw Exception::RequiredParameterNotGiven(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, name);
    return value;
  }

  // File options are texts as well, so their names are read with this getter.
  String VELTBase::getStringOption_(const String& name) const
  {
    return optionValue_(name, {OptionKind::STRING, OptionKind::INPUT_FILE, OptionKind::OUTPUT_FILE}).toString();
  }

  double VELTBase::getDoubleOption_(const String& name) const
  {
    return static_cast<double>(optionValue_(name, {OptionKind::DOUBLE}));
  }

  int VELTBase::getIntOption_(const String& name) const
  {
    // The narrowing keeps the number because command-line and INI values outside the int range
    // were refused earlier, and the default was registered as an int.
    return static_cast<int>(static_cast<long long>(optionValue_(name, {OptionKind::INT})));
  }

  bool VELTBase::getFlag_(const String& name) const
  {
    return optionValue_(name, {OptionKind::FLAG}).toString() == "true";
  }

  StringList VELTBase::getStringList_(const String& name) const
  {
    return optionValue_(name, {OptionKind::STRING_LIST, OptionKind::INPUT_FILE_LIST, OptionKind::OUTPUT_FILE_LIST})
        .toStringList();
  }

  IntList VELTBase::getIntList_(const String& name) const
  {
    return optionValue_(name, {OptionKind::INT_LIST}).toIntList();
  }

  DoubleList VELTBase::getDoubleList_(const String& name) const
  {
    return optionValue_(name, {OptionKind::DOUBLE_LIST}).toDoubleList();
  }

  // Reports a bad separator itself and returns nullopt, so a caller only has to stop and need not
  // log again.
  std::optional<char> VELTBase::separatorOption_(const String& name, const String& text) const
  {
    try
    {
      return singleCharacterSeparator(text, __FILE__, __LINE__);
    }
    catch (const Exception::InvalidValue& e)
    {
      Log_error << "Error: invalid value of the option -" << name << ": " << e.what() << "." << std::endl;
      return std::nullopt;
    }
  }

  // Reads '[min]:[max]' and changes only the sides that are given: with low 0 and high 100, '5:'
  // gives 5 and 100, ':20' gives 0 and 20, and a blank text or ':' leaves both as they were.
  void VELTBase::parseRange_(const String& text, double& low, double& high) const
  {
    if (String(text).trim().empty()) return;
    size_t colon = text.find(':');
    // Exactly one colon is required, so both '5' and '1:2:3' are refused.
    if (colon == String::npos || text.find(':', colon + 1) != String::npos)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "'" + text + "' is not a range of the form [min]:[max]");
    }
    // Work is done on copies so that a bad second side, as in '5:x', throws without having changed
    // low.
    double new_low = low;
    double new_high = high;
    for (auto [side, target] : {std::pair<String, double*>{text.substr(0, colon), &new_low},
                                std::pair<String, double*>{text.substr(colon + 1), &new_high}})
    {
      if (side.trim().empty()) continue;
      double value = std::nan(""); // also what an unreadable side counts as
      try
      {
        value = side.toDouble();
      }
      catch (const Exception::ConversionError&)
      {
      }
      // One test covers two cases: a side that could not be converted and one that converts to
      // NaN, which would make later comparisons with the bound false.
      if (std::isnan(value))
      {
        throw Exception::ConversionError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "'" + side + "' in the range '" + text + "' is not a number");
      }
      *target = value;
    }
    low = new_low;
    high = new_high;
  }

  // ---- parameter files ----

  VELTBase::ExitCodes VELTBase::applyIniFile_(const String& filename)
  {
    // Loads the file, takes the section named after the tool and lays its known parameters over
    // param_. Errors are logged here and returned as EXIT_BAD_PARAMETERS; param_ is not touched
    // before the file has passed the checks.
    Param file;
    try
    {
      ParamXMLFile().load(filename, file);
    }
    catch (const Exception::BaseException& e)
    {
      Log_error << "Error: cannot use the INI file '" << filename << "' given for -ini: " << e.what() << std::endl;
      return EXIT_BAD_PARAMETERS;
    }
    if (!file.hasSection(tool_name_))
    {
      Log_error << "Error: the INI file '" << filename << "' given for -ini holds no parameters of " << tool_name_
                << " (its top NODE must be named '" << tool_name_ << "')." << std::endl;
      return EXIT_BAD_PARAMETERS;
    }
    // The tool name is cut from the entry names, so 'NAME:in' in the file becomes 'in' and can be
    // compared with defaults_.
    Param values = file.copy(tool_name_ + ":", true);
    Param known;
    // Collects only names the tool has declared. An unknown one costs a warning, not the run, so a
    // file with extra entries can still be used.
    for (const Param::ParamEntry& entry : values)
    {
      if (defaults_.exists(entry.name))
      {
        // The file format holds 64-bit integers; an int option takes what the command line takes.
        if (defaults_.getValue(entry.name).valueType() == DataValue::INT_VALUE &&
            entry.value.valueType() == DataValue::INT_VALUE && !fitsInt(static_cast<long long>(entry.value)))
        {
          Log_error << "Error: the INI file '" << filename << "' given for -ini: the value '" << entry.value.toString()
                    << "' of '" << entry.name << "' is out of the integer range." << std::endl;
          return EXIT_BAD_PARAMETERS;
        }
        known.setValue(entry.name, entry.value);
      }
      else
        Log_warn << "Warning: the INI file '" << filename << "' sets the unknown parameter '" << entry.name
                 << "'; it is ignored." << std::endl;
    }
    try
    {
      // Runs after the whole file has been sorted. A value that update refuses arrives as
      // InvalidParameter and is reported together with the file name.
      param_.update(known);
    }
    catch (const Exception::InvalidParameter& e)
    {
      Log_error << "Error: the INI file '" << filename << "' given for -ini: " << e.what() << "." << std::endl;
      return EXIT_BAD_PARAMETERS;
    }
    return EXIT_OK;
  }

  // Writes param_ as it stands after the INI file and the command line were merged, so values
  // given alongside -write_ini are included.
  VELTBase::ExitCodes VELTBase::writeIniFile_(const String& filename) const
  {
    Param tree;
    // Puts the parameters below the tool name, the layout applyIniFile_ looks for, so a written
    // file can be given back with -ini.
    tree.insert(tool_name_ + ":", param_);
    tree.setSectionDescription(tool_name_, tool_description_);
    try
    {
      ParamXMLFile().store(filename, tree);
    }
    catch (const Exception::BaseException& e)
    {
      Log_error << "Error: cannot write the INI file '" << filename << "' given for -write_ini: " << e.what()
                << std::endl;
      return EXIT_BAD_PARAMETERS;
    }
    return EXIT_OK;
  }

  // ---- checks before main_ ----

  VELTBase::ExitCodes VELTBase::checkRequired_() const
  {
    // Goes by whether the merged value is empty, not by where it came from: a non-empty default or
    // an INI entry satisfies the requirement as well as the command line. Stops at the first
    // option without a value.
    for (const ParameterInformation& option : parameters_)
    {
      if (!option.required || !findOption_(option.name)) continue;
      if (!isEmptyValue(param_.getValue(option.name))) continue;
      Log_error << "Error: the option -" << option.name << " is required, but no value was given.\nRun '"
                << tool_name_ << usageHint << std::endl;
      return EXIT_OPTION_MISSING;
    }
    return EXIT_OK;
  }

  VELTBase::ExitCodes VELTBase::checkValues_() const
  {
    // Goes through param_ rather than parameters_, so that the parameters inside subsections are
    // checked against their restrictions too.
    for (const Param::ParamEntry& entry : param_)
    {
      String reason;
      if (!entry.isValid(reason))
      {
        Log_error << "Error: invalid value of the option -" << entry.name << ": " << reason << "." << std::endl;
        return EXIT_BAD_PARAMETERS;
      }
      const ParameterInformation* option = findOption_(entry.name);
      // Subsection parameters are not registered options and have no file kind, so their check
      // ends here.
      if (!option) continue;
      // Single files and file lists share this loop, since both are read as a list of texts. Other
      // kinds come through as well and are let pass by checkFile_.
      for (const String& filename : entry.value.toStringList())
      {
        if (!checkFile_(*option, filename)) return EXIT_BAD_PARAMETERS;
      }
    }
    return EXIT_OK;
  }

  // Checks one name in two steps, first its extension and then access to the file. Options that
  // are not files and empty names pass, because an optional file may be left unset.
  bool VELTBase::checkFile_(const ParameterInformation& option, const String& filename) const
  {
    bool input = option.kind == OptionKind::INPUT_FILE || option.kind == OptionKind::INPUT_FILE_LIST;
    bool output = option.kind == OptionKind::OUTPUT_FILE || option.kind == OptionKind::OUTPUT_FILE_LIST;
    if ((!input && !output) || filename.empty()) return true;

    const StringList& formats = param_.getEntry(option.name).valid_formats;
    String extension = File::getExtension(filename);
    // Compared in lower case, so 'TXT' matches the format 'txt'. An empty format list accepts any
    // extension.
    bool known_format = formats.empty() || std::any_of(formats.begin(), formats.end(), [&](const String& format) {
                          return String(format).toLower() == String(extension).toLower();
                        });
    if (!known_format)
    {
      String message = "the file '" + filename + "' given for the option -" + option.name + " has " +
                       (extension.empty() ? String("no extension") : "the extension '" + extension + "'") +
                       "; valid formats: " + quotedList(formats);
      // With force_formats off a mismatch is only a warning, and the access checks below still
      // run.
      if (option.force_formats)
      {
        Log_error << "Error: " << message << "." << std::endl;
        return false;
      }
      Log_warn << "Warning: " << message << "." << std::endl;
    }

    if (input && !File::readable(filename))
    {
      Log_error << "Error: the input file '" << filename << "' given for the option -" << option.name
                << (File::exists(filename) ? " cannot be read." : " does not exist.") << std::endl;
      return false;
    }
    if (output)
    {
      // An empty reason means the file can be written; otherwise the text goes into the message.
      if (String reason = File::whyNotWritable(filename); !reason.empty())
      {
        Log_error << "Error: the output file '" << filename << "' given for the option -" << option.name
                  << " cannot be written (" << reason << ")." << std::endl;
        return false;
      }
    }
    return true;
  }

  // ---- help ----

  String VELTBase::optionDetails_(const Param::ParamEntry& entry) const
  {
    // Adds one bracketed part for each property that is set. An empty default is left out, so an
    // option without one does not show empty quotes.
    String details;
    if (!isEmptyValue(entry.value)) details += " (default: " + valueText(entry.value) + ")";
    if (!entry.valid_strings.empty()) details += " (valid: " + quotedList(entry.valid_strings) + ")";
    if (entry.hasMinInt()) details += " (min: " + String(entry.min_int) + ")";
    if (entry.hasMaxInt()) details += " (max: " + String(entry.max_int) + ")";
    if (entry.hasMinFloat()) details += " (min: " + String::shortest(entry.min_float) + ")";
    if (entry.hasMaxFloat()) details += " (max: " + String::shortest(entry.max_float) + ")";
    if (!entry.valid_formats.empty()) details += " (valid formats: " + quotedList(entry.valid_formats) + ")";
    if (entry.hasTag("advanced")) details += " (advanced)";
    return details;
  }

  // Prints the option in a left column of the given width and its text to the right. Further lines
  // of a multi-line text are indented to the same column.
  void VELTBase::printOption_(std::ostream& os, const String& left, const String& text, size_t width) const
  {
    StringList lines;
    text.split('\n', lines);
    if (lines.empty()) lines.emplace_back();
    os << left;
    // Keeps at least one space between the columns: at width 22, a left part of 21 characters is
    // padded by one, while 22 characters move the text to the next line.
    if (left.size() + 1 > width)
      os << '\n' << String(width, ' ');
    else
      os << String(width - left.size(), ' ');
    for (size_t i = 0; i < lines.size(); ++i)
    {
      if (i > 0) os << '\n' << String(width, ' ');
      os << lines[i];
    }
    os << '\n';
  }

  // Builds the help from parameters_ in order of registration, with details from defaults_. It
  // therefore shows registered defaults, not values from an INI file or the command line.
  void VELTBase::printUsage_() const
  {
    std::ostream& os = std::cout;
    auto leftOf = [](const ParameterInformation& option) {
      return "  -" + option.name + (option.argument.empty() ? String() : " " + option.argument) +
             (option.required ? "*" : "");
    };
    size_t width = 0;
    for (const ParameterInformation& option : parameters_)
    {
      if (findOption_(option.name)) width = std::max(width, leftOf(option).size());
    }
    // Limits the column to 20 to 32 characters plus a gap of 2. A longest entry of 10 gives 22,
    // one of 25 gives 27 and one of 50 gives 34, with the long entry's text moved to its own line.
    width = std::min<size_t>(std::max<size_t>(width, 20), 32) + 2;

    os << tool_name_ << " -- " << tool_description_ << '\n'
       << "Version: " << version_ << (official_ ? "" : " (unofficial tool)") << "\n\n"
       << "Usage:\n  " << tool_name_ << " <options>\n\n"
       << "Options (mandatory options marked with '*'):\n";
    for (const ParameterInformation& option : parameters_)
    {
      switch (option.kind)
      {
        case OptionKind::EMPTY_LINE: os << '\n'; break;
        case OptionKind::SECTION: os << "\n  " << option.name << ": " << option.description << '\n'; break;
        case OptionKind::SUBSECTION:
        {
          os << "\n  " << option.name << ": " << option.description
             << " (set its parameters as -" << option.name << ":<name> <value> or in an INI file)\n";
          // The copy keeps the section prefix in the names, so they are printed just as they must
          // be typed on the command line.
          for (const Param::ParamEntry& entry : defaults_.copy(option.name + ":"))
          {
            printOption_(os, "  -" + entry.name + " " + argumentFor(entry.value.valueType()),
                         entry.description + optionDetails_(entry), width);
          }
          break;
        }
        case OptionKind::FLAG:
          // Leaves out optionDetails_, which would add the default 'false' and the two valid texts
          // to each flag; only the advanced mark is added by hand.
          printOption_(os, leftOf(option), option.description + (option.advanced ? " (advanced)" : ""), width);
          break;
        default:
          printOption_(os, leftOf(option), option.description + optionDetails_(defaults_.getEntry(option.name)), width);
      }
    }
    os << "\nCommon options:\n";
    printOption_(os, "  -ini <file>", "Use the given INI file (as written by -write_ini) as parameter file.", width);
    printOption_(os, "  -write_ini <file>", "Write all parameters with their current values to an INI file and exit.", width);
    printOption_(os, "  -help", "Show this text and exit.", width);
    printOption_(os, "  -debug <n>", "Show the debug lines up to level n (default: '0').", width);
    printOption_(os, "  -no_progress", "Do not report progress.", width);
    os << std::flush;
  }

  // ---- output ----

  VELTBase::ExitCodes VELTBase::fail_(ExitCodes code, const String& message, FailureChannel channel) const
  {
    // Picks the log stream by channel and hands the code back, so a tool can log and leave with
    // one return statement. Channels other than NOTE and WARNING go to the error log.
    std::ostream& log = channel == FailureChannel::NOTE      ? Log_info
                        : channel == FailureChannel::WARNING ? Log_warn
                                                             : Log_error;
    log << message << std::endl;
    return code;
  }

  VELTBase::ExitCodes VELTBase::fail_(const Exception::BaseException& failure) const
  {
    // Refused values and output paths that cannot be used are illegal parameters wherever they
    // are found, reported as the checks before main_ report them.
    if (dynamic_cast<const Exception::InvalidParameter*>(&failure))
    {
      Log_error << "Error: invalid parameter: " << failure.what() << "." << std::endl;
      return EXIT_BAD_PARAMETERS;
    }
    // The file system is asked again for the reason. If it now reports none, the failure is not
    // explained by the path and falls through to the general message below.
    if (const auto* refused = dynamic_cast<const Exception::UnableToCreateFile*>(&failure))
    {
      if (String reason = File::whyNotWritable(refused->getFilename()); !reason.empty())
      {
        Log_error << "Error: the output file '" << refused->getFilename() << "' cannot be written (" << reason
                  << ")." << std::endl;
        return EXIT_BAD_PARAMETERS;
      }
    }
    // For failures not put down to the user's input, the place where the exception was raised is
    // logged as well.
    Log_error << "Error: unexpected exception " << failure.getName() << " in " << failure.getFile() << ", line "
              << failure.getLine() << ", function " << failure.getFunction() << ": " << failure.what() << std::endl;
    return EXIT_UNEXPECTED_EXCEPTION;
  }

  void VELTBase::writeLog_(const String& text) const { Log_info << text << std::endl; }

  // Shows text when the level set with -debug is at least the given one: level 2 needs '-debug 2'
  // or higher, and level 0 is shown by default.
  void VELTBase::writeDebug_(const String& text, unsigned level) const
  {
    if (getDebugLevel() >= static_cast<int>(level)) Log_debug << text << std::endl;
  }

  void VELTBase::writeDebug_(const String& text, const Param& param, unsigned level) const
  {
    if (getDebugLevel() >= static_cast<int>(level)) Log_debug << text << '\n' << param << std::flush;
  }

  // Describes this run for storing with its results: the tool, the time of the call, one action
  // and the parameters in effect.
  DataProcessing VELTBase::getProcessingInfo_(DataProcessing::ProcessingAction action) const
  {
    DataProcessing record;
    record.setSoftware(Software(tool_name_, VersionInfo::getVersion()));
    record.setCompletionTime(DateTime::now());
    record.getProcessingActions().insert(action);
    // Covers subsection parameters and untouched defaults too, since param_ holds both. The
    // standard options such as -ini and -debug are not part of it and are not recorded.
    for (const Param::ParamEntry& entry : param_)
      record.setMetaValue(MetaValueKeys::parameterKey(entry.name), entry.value);
    return record;
  }
}
