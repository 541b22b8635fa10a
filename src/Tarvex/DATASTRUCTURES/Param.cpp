/*
 * Stores named parameters with values, descriptions, tags and restrictions. Entries stay in
 * insertion order in a vector, while index_ maps each name to its position, so whatever adds or
 * removes entries must keep the two in step. Colons in names form sections, whose descriptions
 * live in a separate map. Setting a value does not test it against the restrictions; checkDefaults
 * and findInvalidEntry do that on request. update brings new values into known entries, and
 * setDefaults brings new descriptions and restrictions to existing values.
 */
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    bool isTextType(DataValue::DataType type)
    {
      return type == DataValue::STRING_VALUE || type == DataValue::STRING_LIST;
    }

    bool isIntType(DataValue::DataType type)
    {
      return type == DataValue::INT_VALUE || type == DataValue::INT_LIST;
    }

    bool isFloatType(DataValue::DataType type)
    {
      return type == DataValue::DOUBLE_VALUE || type == DataValue::DOUBLE_LIST;
    }

    String quotedList(const StringList& list)
    {
      String result;
      for (const String& item : list)
      {
        if (!result.empty()) result += ", ";
        result += "'" + item + "'";
      }
      return result;
    }

    /// An integer (list) where the default is a double (list) becomes a double (list).
    DataValue alignedTo(const DataValue& value, DataValue::DataType target)
    {
      if (target == DataValue::DOUBLE_VALUE && value.valueType() == DataValue::INT_VALUE)
        return DataValue(static_cast<double>(value));
      if (target == DataValue::DOUBLE_LIST && value.valueType() == DataValue::INT_LIST)
        return DataValue(value.toDoubleList());
      // Other pairings come back unchanged; refusing a wrong type is left to typesCompatible.
      return value;
    }

    // An integer may stand for a double, but not the reverse, since 2.5 has no integer form. Lists
    // follow the same rule.
    bool typesCompatible(DataValue::DataType given, DataValue::DataType expected)
    {
      return given == expected || (given == DataValue::INT_VALUE && expected == DataValue::DOUBLE_VALUE) ||
             (given == DataValue::INT_LIST && expected == DataValue::DOUBLE_LIST);
    }

    const char* typeName(DataValue::DataType type)
    {
      switch (type)
      {
        case DataValue::STRING_VALUE: return "string";
        case DataValue::INT_VALUE: return "integer";
        case DataValue::DOUBLE_VALUE: return "double";
        case DataValue::STRING_LIST: return "string list";
        case DataValue::INT_LIST: return "integer list";
        case DataValue::DOUBLE_LIST: return "double list";
        case DataValue::EMPTY_VALUE: return "empty";
      }
      return "unknown";
    }

    // Being marked noreturn lets entryOrThrow_ end with this call and without a return.
    [[noreturn]] void notFound(const String& key)
    {
      throw Exception::ElementNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the parameter '" + key + "' does not exist");
    }

    [[noreturn]] void wrongRestriction(const String& key, const char* restriction)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       String(restriction) + " do not fit the type of the parameter '" + key + "'");
    }
  }

  bool Param::ParamEntry::hasTag(const String& tag) const
  {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  }

  bool Param::ParamEntry::isValid(String& reason) const { return isValidValue(value, reason); }

  // The candidate's own type selects the rule: an integer is held against the integer bounds even
  // if this entry holds a double. Callers therefore align the type first, as checkDefaults does.
  // The reason is written on failure alone.
  bool Param::ParamEntry::isValidValue(const DataValue& candidate, String& reason) const
  {
    switch (candidate.valueType())
    {
      case DataValue::STRING_VALUE:
      case DataValue::STRING_LIST:
        // An empty list of valid strings means no restriction.
        if (valid_strings.empty()) return true;
        for (const String& item : candidate.toStringList())
        {
          // The empty text stands for "not given"; required options are checked elsewhere.
          if (item.empty()) continue;
          if (std::find(valid_strings.begin(), valid_strings.end(), item) == valid_strings.end())
          {
            reason = "'" + item + "' is not valid; valid strings are " + quotedList(valid_strings);
            return false;
          }
        }
        return true;
      case DataValue::INT_VALUE:
        return isValidInt_(static_cast<long long>(candidate), reason);
      case DataValue::INT_LIST:
        for (int item : candidate.toIntList())
        {
          if (!isValidInt_(item, reason)) return false;
        }
        return true;
      case DataValue::DOUBLE_VALUE:
      case DataValue::DOUBLE_LIST:
        for (double item : candidate.toDoubleList())
        {
          // NaN passes every bound test, and no computation can use it
          if (std::isnan(item))
          {
            reason = "nan is not a number";
            return false;
          }
          // Both bounds are themselves allowed. In a list the first bad item decides the result
          // and the reason.
          if (item < min_float || item > max_float)
          {
            reason = String::shortest(item) + " is out of bounds (" +
                     (item < min_float ? "minimum " + String::shortest(min_float)
                                       : "maximum " + String::shortest(max_float)) + ")";
            return false;
          }
        }
        return true;
      case DataValue::EMPTY_VALUE:
        return true;
    }
    return true;
  }

  bool Param::ParamEntry::isValidInt_(long long item, String& reason) const
  {
    if (item >= min_int && item <= max_int) return true;
    // For the item 12 and a maximum of 10 the text is "12 is out of bounds (maximum 10)".
    reason = String(item) + " is out of bounds (" +
             (item < min_int ? "minimum " + String(min_int) : "maximum " + String(max_int)) + ")";
    return false;
  }

  // The pointer leads into entries_, so adding or removing an entry can make it dangle. An unknown
  // key gives null.
  Param::ParamEntry* Param::findEntry_(const String& key)
  {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }

  const Param::ParamEntry* Param::findEntry_(const String& key) const
  {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }

  Param::ParamEntry& Param::entryOrThrow_(const String& key)
  {
    if (ParamEntry* entry = findEntry_(key)) return *entry;
    notFound(key);
  }

  const Param::ParamEntry& Param::entryOrThrow_(const String& key) const
  {
    if (const ParamEntry* entry = findEntry_(key)) return *entry;
    notFound(key);
  }

  // An entry of the same name is replaced completely, restrictions included, but keeps its
  // position. setValue, in contrast, keeps the restrictions of an existing entry.
  Param::ParamEntry& Param::addEntry_(const ParamEntry& entry)
  {
    if (ParamEntry* existing = findEntry_(entry.name))
    {
      *existing = entry;
      return *existing;
    }
    // The size before the push is the position of the new entry: with three entries stored, the
    // fourth gets 3.
    index_.emplace(entry.name, entries_.size());
    entries_.push_back(entry);
    return entries_.back();
  }

  // Removal shifts the later entries forward, so their stored positions no longer hold: after
  // position 1 is erased, the entry from 2 sits at 1.
  void Param::rebuildIndex_()
  {
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
  }

  // For a known key this replaces value, description and tags, while the position, valid strings
  // and bounds stay. Neither the type nor the restrictions are checked against the new value.
  void Param::setValue(const String& key, const DataValue& value, const String& description,
                       const StringList& tags)
  {
    // A colon at the end marks a whole section, as in remove, so it cannot end a parameter name.
    if (key.empty() || key.back() == ':')
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "'" + key + "' is not a valid parameter name");
    }
    // An empty value is stored as empty text, which makes the entry a string parameter for later
    // type checks.
    DataValue stored = value.isEmpty() ? DataValue(String()) : value;
    if (ParamEntry* entry = findEntry_(key))
    {
      entry->value = stored;
      entry->description = description;
      entry->tags = tags;
      return;
    }
    ParamEntry entry;
    entry.name = key;
    entry.value = stored;
    entry.description = description;
    entry.tags = tags;
    addEntry_(entry);
  }

  const DataValue& Param::getValue(const String& key) const { return entryOrThrow_(key).value; }
  // The reference points into the stored entries and should not be held across changes to this
  // object.
  const Param::ParamEntry& Param::getEntry(const String& key) const { return entryOrThrow_(key); }
  const String& Param::getDescription(const String& key) const { return entryOrThrow_(key).description; }
  bool Param::exists(const String& key) const { return findEntry_(key) != nullptr; }

  bool Param::hasSection(const String& key) const
  {
    // A section exists if it has a description or if some entry lies below it. The key is given
    // without the closing colon, which is added here so that "algo" does not match "algorithm:x".
    if (sections_.count(key)) return true;
    String prefix = key + ":";
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const ParamEntry& entry) { return entry.name.hasPrefix(prefix); });
  }

  void Param::setSectionDescription(const String& key, const String& description)
  {
    // Closing colons are dropped, so "algo:" and "algo" describe the same section, stored as
    // "algo".
    String section = key;
    while (!section.empty() && section.back() == ':') section.pop_back();
    if (section.empty())
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "a section description needs a section name");
    }
    sections_[section] = description;
  }

  // A section without a description gives empty text, whereas getDescription throws for an unknown
  // parameter.
  String Param::getSectionDescription(const String& key) const
  {
    auto it = sections_.find(key);
    return it == sections_.end() ? String() : it->second;
  }

  void Param::addTag(const String& key, const String& tag)
  {
    ParamEntry& entry = entryOrThrow_(key);
    // A tag is stored once, however often it is added.
    if (!entry.hasTag(tag)) entry.tags.push_back(tag);
  }

  void Param::addTags(const String& key, const StringList& tags)
  {
    for (const String& tag : tags) addTag(key, tag);
  }

  bool Param::hasTag(const String& key, const String& tag) const { return entryOrThrow_(key).hasTag(tag); }
  const StringList& Param::getTags(const String& key) const { return entryOrThrow_(key).tags; }
  void Param::clearTags(const String& key) { entryOrThrow_(key).tags.clear(); }

  // The current value decides whether text restrictions are allowed, so the parameter must be set
  // first. The new list replaces the old one, and the current value is not tested against it.
  void Param::setValidStrings(const String& key, const StringList& strings)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isTextType(entry.value.valueType())) wrongRestriction(key, "valid strings");
    entry.valid_strings = strings;
  }

  // The formats are stored with the entry, but isValidValue does not consult them.
  void Param::setValidFormats(const String& key, const StringList& formats)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isTextType(entry.value.valueType())) wrongRestriction(key, "valid formats");
    entry.valid_formats = formats;
  }

  // The bound applies to a single integer or to each item of an integer list.
  void Param::setMinInt(const String& key, long long min)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isIntType(entry.value.valueType())) wrongRestriction(key, "integer bounds");
    entry.min_int = min;
  }

  void Param::setMaxInt(const String& key, long long max)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isIntType(entry.value.valueType())) wrongRestriction(key, "integer bounds");
    entry.max_int = max;
  }

  // The entry must already hold a double or a double list; one set with an integer is refused, so
  // write its default as 1.0 rather than 1.
  void Param::setMinFloat(const String& key, double min)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isFloatType(entry.value.valueType())) wrongRestriction(key, "float bounds");
    entry.min_float = min;
  }

  void Param::setMaxFloat(const String& key, double max)
  {
    ParamEntry& entry = entryOrThrow_(key);
    if (!isFloatType(entry.value.valueType())) wrongRestriction(key, "float bounds");
    entry.max_float = max;
  }

  void Param::insert(const String& prefix, const Param& param)
  {
    // Entries are copied because their names change. The prefix is put in front as it stands, so
    // it needs its own colon: "algo:" and "x" give "algo:x".
    for (ParamEntry entry : param.entries_)
    {
      entry.name = prefix + entry.name;
      addEntry_(entry);
    }
    for (const auto& [section, description] : param.sections_) sections_[prefix + section] = description;
  }

  void Param::remove(const String& key)
  {
    if (!key.empty() && key.back() == ':')
    {
      // For "algo:" this removes the entries and subsections below it. The section's own
      // description is stored under "algo", which lacks the colon, and so needs the separate
      // erase.
      removeAll(key);
      sections_.erase(key.prefix(key.size() - 1));
      return;
    }
    auto it = index_.find(key);
    // An unknown key is ignored, unlike in the methods that go through entryOrThrow_.
    if (it == index_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    rebuildIndex_();
  }

  // This compares plain text and knows no section borders: "al" removes "algo:x" as well as
  // "alpha". End the prefix with a colon to stay within one section.
  void Param::removeAll(const String& prefix)
  {
    std::erase_if(entries_, [&](const ParamEntry& entry) { return entry.name.hasPrefix(prefix); });
    std::erase_if(sections_, [&](const auto& section) { return section.first.hasPrefix(prefix); });
    rebuildIndex_();
  }

  // Copies the entries below a prefix with descriptions, tags and restrictions. With
  // remove_prefix, copy("algo:", true) turns "algo:x" into "x".
  Param Param::copy(const String& prefix, bool remove_prefix) const
  {
    Param result;
    for (const ParamEntry& entry : entries_)
    {
      if (!entry.name.hasPrefix(prefix)) continue;
      ParamEntry copied = entry;
      if (remove_prefix) copied.name = entry.name.substr(prefix.size());
      // An entry named exactly like the prefix would have no name left, so it is dropped.
      if (copied.name.empty()) continue;
      result.addEntry_(copied);
    }
    for (const auto& [section, description] : sections_)
    {
      // The description of "algo" itself is not copied for the prefix "algo:", while that of
      // "algo:sub" is.
      if (!section.hasPrefix(prefix)) continue;
      String name = remove_prefix ? String(section.substr(prefix.size())) : section;
      if (!name.empty()) result.sections_[name] = description;
    }
    return result;
  }

  // Takes over the values of known entries and leaves their descriptions, tags and restrictions
  // alone. Types are checked here, bounds and valid strings are not. An unknown entry is either
  // added whole or skipped with a warning.
  void Param::update(const Param& values, bool add_unknown)
  {
    for (const ParamEntry& given : values.entries_)
    {
      ParamEntry* entry = findEntry_(given.name);
      if (!entry)
      {
        if (add_unknown)
          addEntry_(given);
        else
          Log_warn << "Warning: the unknown parameter '" << given.name << "' is ignored." << std::endl;
        continue;
      }
      DataValue::DataType expected = entry->value.valueType();
      if (!typesCompatible(given.value.valueType(), expected))
      {
        throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                          "the parameter '" + given.name + "' needs a value of type " +
                                              typeName(expected) + ", not " + typeName(given.value.valueType()) +
                                              " ('" + given.value.toString() + "')");
      }
      // An integer 5 given for a double is stored as 5.0, so the entry keeps its type.
      entry->value = alignedTo(given.value, expected);
    }
    for (const auto& [section, description] : values.sections_)
    {
      // Without add_unknown, a description is taken over just for sections that already have one.
      if (add_unknown || sections_.count(section)) sections_[section] = description;
    }
  }

  // The counterpart of update: an existing value stays, while description, tags and restrictions
  // come from the default. Missing entries are added with their default value.
  void Param::setDefaults(const Param& defaults, const String& prefix)
  {
    for (const ParamEntry& def : defaults.entries_)
    {
      String name = prefix + def.name;
      ParamEntry* entry = findEntry_(name);
      if (!entry)
      {
        ParamEntry added = def;
        added.name = name;
        addEntry_(added);
        continue;
      }
      // The value must be saved before the whole entry is overwritten. The name is set again
      // afterwards, because the default's name lacks the prefix.
      DataValue value = alignedTo(entry->value, def.value.valueType());
      *entry = def;
      entry->name = name;
      entry->value = value;
    }
    for (const auto& [section, description] : defaults.sections_)
    {
      // try_emplace leaves a description that is already there untouched.
      sections_.try_emplace(prefix + section, description);
    }
  }

  // Tests the entries under a prefix against defaults that are named without it. An unknown name
  // gives a warning, but a wrong type or a forbidden value throws InvalidParameter.
  void Param::checkDefaults(const String& name, const Param& defaults, const String& prefix,
                            const StringList& unchecked_sections) const
  {
    for (const ParamEntry& entry : entries_)
    {
      if (!entry.name.hasPrefix(prefix)) continue;
      // These sections are compared with the full name, before the prefix is cut off.
      bool unchecked = std::any_of(unchecked_sections.begin(), unchecked_sections.end(),
                                   [&](const String& section) { return entry.name.hasPrefix(section); });
      if (unchecked) continue;
      String key = entry.name.substr(prefix.size());
      const ParamEntry* def = defaults.findEntry_(key);
      if (!def)
      {
        Log_warn << "Warning: " << name << " received the unknown parameter '" << key << "'." << std::endl;
        continue;
      }
      if (!typesCompatible(entry.value.valueType(), def->value.valueType()))
      {
        throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                          name + ": the parameter '" + key + "' needs a value of type " +
                                              typeName(def->value.valueType()) + ", not '" +
                                              entry.value.toString() + "'");
      }
      String reason;
      // The restrictions of the default count, not those of the entry. Aligning first makes an
      // integer given for a double face the float bounds.
      if (!def->isValidValue(alignedTo(entry.value, def->value.valueType()), reason))
      {
        throw Exception::InvalidParameter(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                          name + ": invalid value '" + entry.value.toString() +
                                              "' for the parameter '" + key + "': " + reason);
      }
    }
  }

  // Tests each entry against its own restrictions and returns the first that fails, or null if
  // none does. The pointer leads into entries_ and lasts until they change.
  const Param::ParamEntry* Param::findInvalidEntry(String& reason) const
  {
    for (const ParamEntry& entry : entries_)
    {
      if (!entry.isValid(reason)) return &entry;
    }
    return nullptr;
  }

  void Param::clear()
  {
    entries_.clear();
    // The index must go together with the entries, or lookups would use positions that no longer
    // exist.
    index_.clear();
    sections_.clear();
  }

  // The order of the entries counts, so the same parameters added in another order are unequal.
  // index_ follows from entries_ and needs no comparison.
  bool Param::operator==(const Param& other) const
  {
    return entries_ == other.entries_ && sections_ == other.sections_;
  }

  std::ostream& operator<<(std::ostream& os, const Param& param)
  {
    for (const Param::ParamEntry& entry : param)
    {
      os << '"' << entry.name << "\" -> \"" << entry.value << '"';
      if (!entry.description.empty()) os << " (" << entry.description << ')';
      os << '\n';
    }
    return os;
  }
}
