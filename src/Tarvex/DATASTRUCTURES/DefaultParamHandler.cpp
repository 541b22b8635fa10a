/*
 * Holds the parameters of a configurable class and merges given values with its defaults.
 * setParameters checks the input, builds the merged set in a local copy, stores it and then calls
 * updateMembers_. An exception during check or merge therefore leaves param_ unchanged.
 * defaultsToParam_ sends the defaults down the same path.
 */
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>

#include <algorithm>

namespace Tarvex
{
  DefaultParamHandler::DefaultParamHandler(const String& name) : error_name_(name) {}

  DefaultParamHandler::~DefaultParamHandler() = default;

  void DefaultParamHandler::setParameters(const Param& param)
  {
    StringList nested_prefixes;
    for (const String& section : subsections_)
      nested_prefixes.push_back(section.hasSuffix(":") ? section : section + ":");
    if (check_defaults_) param.checkDefaults(error_name_, defaults_, "", nested_prefixes);

    // The defaults give order, descriptions and restrictions; the caller gives the values.
    // Subsection values pass unchanged: the handler that owns them checks them.
    Param own(param);
    // update would throw where a nested value differs in type from the default, so nested entries
    // are taken out here and set one by one below.
    for (const String& prefix : nested_prefixes) own.removeAll(prefix);
    Param merged(defaults_);
    merged.update(own, true);
    for (const Param::ParamEntry& entry : param)
    {
      bool nested = std::any_of(nested_prefixes.begin(), nested_prefixes.end(),
                                [&](const String& prefix) { return entry.name.hasPrefix(prefix); });
      if (!nested) continue;
      // A nested default supplies description and tags if there is one; otherwise the caller's own
      // entry does.
      const Param::ParamEntry& target = merged.exists(entry.name) ? merged.getEntry(entry.name) : entry;
      merged.setValue(entry.name, entry.value, target.description, target.tags);
    }
    param_ = merged;
    // This must follow the assignment, so that members are refreshed from the new param_.
    updateMembers_();
  }

  void DefaultParamHandler::updateMembers_() {}

  void DefaultParamHandler::defaultsToParam_()
  {
    param_.clear();
    setParameters(defaults_);
  }

  bool DefaultParamHandler::operator==(const DefaultParamHandler& other) const
  {
    return param_ == other.param_ && defaults_ == other.defaults_ && subsections_ == other.subsections_ &&
           error_name_ == other.error_name_ && check_defaults_ == other.check_defaults_;
  }
}
