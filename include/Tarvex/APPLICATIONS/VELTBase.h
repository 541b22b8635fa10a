#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/DataProcessing.h>

#include <iosfwd>
#include <optional>

namespace Tarvex
{
  /// Base of every program of the suite (template method): the tool declares its options in
  /// declareOptions_() and does its work in main_(); VELTBase::main() does the rest.
  ///
  /// Command line: options are "-name value", flags "-name", lists "-name v1 v2 ..." (up to the
  /// next option). Names may hold ":" to reach subsection parameters
  /// ("-algorithm:gauss:gaussian_width 0.1"). A token that looks like an option ("-" and a
  /// letter) is never taken as a value, except a number for a numeric option ("-inf").
  ///
  /// Standard options of every tool: "-ini <file>" (parameter file, see ParamXMLFile),
  /// "-write_ini <file>" (write all parameters with their current values and exit), "-help"
  /// (usage and exit), "-debug <n>" (show writeDebug_ lines up to level n) and "-no_progress"
  /// (log type NONE). Precedence of values: default < INI file < command line.
  ///
  /// Before main_() runs, the framework checks: a required option left empty ->
  /// EXIT_OPTION_MISSING; an invalid string, a number out of bounds, a file with an extension
  /// outside its forced valid formats, an input file that cannot be read, an output file that
  /// cannot be written -> EXIT_BAD_PARAMETERS; each with one message on standard error that
  /// names the option and the value.
  class VELTBase
  {
  public:
    /// Exit status of a tool. EXIT_ILLEGAL_COMMAND_LINE and EXIT_UNEXPECTED_EXCEPTION are the
    /// framework's own; tools return the others.
    enum ExitCodes
    {
      EXIT_OK = 0,
      EXIT_EXPORT_FAILED = 3,
      /// Unknown option, option without value, malformed number, stray argument.
      EXIT_ILLEGAL_COMMAND_LINE = 4,
      EXIT_BAD_PARAMETERS = 6,
      EXIT_OPTION_MISSING = 7,
      EXIT_GUI_FAILED = 8,
      EXIT_UNUSABLE_INPUT = 11,
      EXIT_CANNOT_PROCESS = 12,
      /// An exception escaped the tool (message on standard error).
      EXIT_UNEXPECTED_EXCEPTION = 13
    };

    /// `official`: a released tool of the suite (the help says so); `show_progress`: whether
    /// progress is reported by default (log type CMD, else NONE); `require_args`: a call
    /// without any argument prints the usage and exits with EXIT_OK; `version`: the tool's
    /// version text, the project's version when empty.
    VELTBase(const String& name, const String& description, bool official = true, bool show_progress = true,
             bool require_args = true, const String& version = "");
    VELTBase(const VELTBase&) = delete;
    VELTBase& operator=(const VELTBase&) = delete;
    virtual ~VELTBase();

    /// Runs the tool; the result is the process exit status. Never throws.
    ExitCodes main(int argc, const char** argv);
    ExitCodes main(int argc, char** argv);

    const String& getToolName() const { return tool_name_; }
    const String& getToolDescription() const { return tool_description_; }
    /// The tool's version text (the project's version unless the tool gave one).
    const String& getToolVersion() const { return version_; }

  protected:
    /// How a registered option is read and shown.
    enum class OptionKind
    {
      STRING,
      INPUT_FILE,
      OUTPUT_FILE,
      DOUBLE,
      INT,
      FLAG,
      STRING_LIST,
      INPUT_FILE_LIST,
      OUTPUT_FILE_LIST,
      INT_LIST,
      DOUBLE_LIST,
      EMPTY_LINE,   ///< addEmptyLine_
      SECTION,      ///< registerVELTSubsection_
      SUBSECTION    ///< registerSubsection_
    };

    /// One row of the option listing in registration order.
    struct ParameterInformation
    {
      String name;
      OptionKind kind = OptionKind::STRING;
      String argument;
      String description;
      bool required = false;
      bool advanced = false;
      /// For setValidFormats_: whether a file with another extension is refused or only warned.
      bool force_formats = true;
    };

    virtual void declareOptions_() = 0;
    virtual ExitCodes main_(int argc, const char** argv) = 0;

    // ---- registration (in declareOptions_) ----
    void registerInputFile_(const String& name, const String& argument, const String& default_value,
                            const String& description, bool required = true, bool advanced = false,
                            const StringList& tags = StringList());
    void registerInputFileList_(const String& name, const String& argument, const StringList& default_value,
                                const String& description, bool required = true, bool advanced = false,
                                const StringList& tags = StringList());
    void registerOutputFile_(const String& name, const String& argument, const String& default_value,
                             const String& description, bool required = true, bool advanced = false);
    void registerOutputFileList_(const String& name, const String& argument, const StringList& default_value,
                                 const String& description, bool required = true, bool advanced = false);
    void registerStringOption_(const String& name, const String& argument, const String& default_value,
                               const String& description, bool required = true, bool advanced = false);
    void registerStringList_(const String& name, const String& argument, const StringList& default_value,
                             const String& description, bool required = true, bool advanced = false);
    void registerDoubleOption_(const String& name, const String& argument, double default_value,
                               const String& description, bool required = true, bool advanced = false);
    void registerDoubleList_(const String& name, const String& argument, const DoubleList& default_value,
                             const String& description, bool required = true, bool advanced = false);
    void registerIntOption_(const String& name, const String& argument, int default_value,
                            const String& description, bool required = true, bool advanced = false);
    void registerIntList_(const String& name, const String& argument, const IntList& default_value,
                          const String& description, bool required = true, bool advanced = false);
    void registerFlag_(const String& name, const String& description, bool advanced = false);
    /// A subsection whose parameters are getSubsectionDefaults_(name), stored below "name:".
    void registerSubsection_(const String& name, const String& description);
    /// A heading for the options registered one by one as "name:option".
    void registerVELTSubsection_(const String& name, const String& description);
    void addEmptyLine_();

    /// Valid extensions (compared without regard to case) of a file option. With `force` a file
    /// with another extension is refused (EXIT_BAD_PARAMETERS), otherwise only warned about.
    void setValidFormats_(const String& name, const StringList& formats, bool force = true);
    void setValidStrings_(const String& name, const StringList& strings);
    void setMinInt_(const String& name, int min);
    void setMaxInt_(const String& name, int max);
    void setMinFloat_(const String& name, double min);
    void setMaxFloat_(const String& name, double max);

    // ---- values (in main_) ----
    /// The given or default value. An unregistered name or one of another kind throws
    /// Exception::InvalidParameter; a required option left empty throws
    /// Exception::RequiredParameterNotGiven.
    String getStringOption_(const String& name) const;
    double getDoubleOption_(const String& name) const;
    int getIntOption_(const String& name) const;
    bool getFlag_(const String& name) const;
    StringList getStringList_(const String& name) const;
    IntList getIntList_(const String& name) const;
    DoubleList getDoubleList_(const String& name) const;
    /// All parameters: the options by name and the subsection parameters below "name:".
    const Param& getParam_() const { return param_; }
    /// "[min]:[max]": each side given replaces `low` or `high`, an empty side keeps it; an empty
    /// text keeps both. Other text throws Exception::ConversionError.
    void parseRange_(const String& text, double& low, double& high) const;
    /// `text`, the value of the field-separator option `name` (or the tool's reading of it), as
    /// the one character that singleCharacterSeparator accepts. A refused text is reported on
    /// standard error naming the option and the reason; the result is then empty, and main_
    /// returns EXIT_BAD_PARAMETERS (read the option first, so that nothing is read or written).
    std::optional<char> separatorOption_(const String& name, const String& text) const;
    /// The full usage (-help) on standard output.
    void printUsage_() const;

    // ---- failures ----
    /// Where a failure's message goes: errors and warnings to standard error, notes to standard
    /// output.
    enum class FailureChannel
    {
      ERROR,
      WARNING,
      NOTE
    };
    /// How main_ ends on a failure it recognises: `return fail_(code, message)` writes the
    /// message as one line on its channel and gives the code back.
    ExitCodes fail_(ExitCodes code, const String& message, FailureChannel channel = FailureChannel::ERROR) const;
    /// A failure reported as the framework reports an exception that escapes main_: a value
    /// refused by a parameter check (Exception::InvalidParameter) and an output whose path
    /// cannot be written (Exception::UnableToCreateFile, with File::whyNotWritable's reason) as
    /// illegal parameters, with EXIT_BAD_PARAMETERS; any other exception (also a document the
    /// format cannot hold) with its kind, source, line, function and message, with
    /// EXIT_UNEXPECTED_EXCEPTION.
    ExitCodes fail_(const Exception::BaseException& failure) const;

    // ---- output ----
    /// A line on the information log (standard output).
    void writeLog_(const String& text) const;
    /// A line on standard error when the debug level (-debug) is at least `level` (1 to 10).
    void writeDebug_(const String& text, unsigned level) const;
    /// The same, followed by every parameter of `param`.
    void writeDebug_(const String& text, const Param& param, unsigned level) const;

    // ---- processing records ----
    /// Software name = tool name, software version = the project's version, completion time =
    /// now, actions = {action}, and a meta value "parameter: " + path for every option and
    /// subsection parameter with its effective value.
    DataProcessing getProcessingInfo_(DataProcessing::ProcessingAction action) const;

    /// Appends a copy of `record` to the processing list of every spectrum, in order, then of
    /// every chromatogram; the map's own settings are not touched. Neighbours that shared their
    /// list share the longer one, so that the record is stored once, not once per spectrum.
    template <typename PeakT, typename ChromatogramPeakT>
    void addDataProcessing_(MSExperiment<PeakT, ChromatogramPeakT>& map, const DataProcessing& record) const
    {
      appendProcessing_(map.getSpectra(), record);
      appendProcessing_(map.getChromatograms(), record);
    }
    /// Appends a copy of `record` to the map's own processing list.
    void addDataProcessing_(FeatureMap& map, const DataProcessing& record) const
    {
      map.getDataProcessing().push_back(record);
    }
    void addDataProcessing_(ConsensusMap& map, const DataProcessing& record) const
    {
      map.getDataProcessing().push_back(record);
    }

    const String tool_name_;
    const String tool_description_;
    /// The log type for the tool's progress loggers (CMD, or NONE with -no_progress).
    ProgressLogger::LogType log_type_;

  private:
    template <typename Items>
    static void appendProcessing_(Items& items, const DataProcessing& record)
    {
      DataProcessingList before; // the list of the previous item
      DataProcessingList after;  // and the one it got
      bool first = true;
      for (auto& item : items)
      {
        if (first || !item.getDataProcessingList().sharesWith(before))
        {
          before = item.getDataProcessingList();
          std::vector<DataProcessing> list = before.get();
          list.push_back(record);
          after = DataProcessingList(std::move(list));
          first = false;
        }
        item.setDataProcessing(after);
      }
    }

    /// Default parameters of the subsection `section` (registerSubsection_); empty by default.
    virtual Param getSubsectionDefaults_(const String& section) const;

    struct StandardOptions;
    class CommandLine;

    ExitCodes run_(int argc, const char** argv);
    void registerOption_(const String& name, OptionKind kind, const String& argument, const DataValue& default_value,
                         const String& description, bool required, bool advanced, const StringList& tags = {});
    const ParameterInformation* findOption_(const String& name) const;
    const DataValue& optionValue_(const String& name, std::initializer_list<OptionKind> kinds) const;
    ExitCodes applyIniFile_(const String& filename);
    ExitCodes writeIniFile_(const String& filename) const;
    ExitCodes checkRequired_() const;
    ExitCodes checkValues_() const;
    bool checkFile_(const ParameterInformation& option, const String& filename) const;
    void printOption_(std::ostream& os, const String& left, const String& text, size_t width) const;
    String optionDetails_(const Param::ParamEntry& entry) const;

    const bool official_;
    const bool require_args_;
    const String version_;
    std::vector<ParameterInformation> parameters_;
    /// Registered defaults with their restrictions; param_ starts as a copy.
    Param defaults_;
    Param param_;
  };
}
