#pragma once

#include <Tarvex/DATASTRUCTURES/DataValue.h>

#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace Tarvex
{
  /// Nested parameters addressed by ":"-separated paths ("algorithm:gauss:gaussian_width").
  ///
  /// Every entry has a typed value (text, integer, double or a list of one of those), a
  /// description, tags ("advanced", "required", "input file", "output file", ...) and optional
  /// restrictions: valid strings for texts, minimum and maximum for numbers, valid formats
  /// (file extensions) for file names. Restrictions of a list apply to each of its elements.
  ///
  /// Entries keep the order in which they were first set; iteration runs in that order. A
  /// section ("algorithm:gauss") exists implicitly through the entries below it and may carry a
  /// description of its own (setSectionDescription).
  class Param
  {
  public:
    /// One parameter. `name` is the full path; the restrictions are unset at their defaults.
    struct ParamEntry
    {
      String name;
      DataValue value;
      String description;
      StringList tags;
      StringList valid_strings;
      StringList valid_formats;
      long long min_int = std::numeric_limits<long long>::min();
      long long max_int = std::numeric_limits<long long>::max();
      double min_float = std::numeric_limits<double>::lowest();
      double max_float = std::numeric_limits<double>::max();

      bool hasTag(const String& tag) const;
      bool hasMinInt() const { return min_int != std::numeric_limits<long long>::min(); }
      bool hasMaxInt() const { return max_int != std::numeric_limits<long long>::max(); }
      bool hasMinFloat() const { return min_float != std::numeric_limits<double>::lowest(); }
      bool hasMaxFloat() const { return max_float != std::numeric_limits<double>::max(); }

      /// Checks `value` against the restrictions; on failure returns false and says why in
      /// `reason` ("valid strings are 'a', 'b'", "the minimum is 0", ...). Valid formats are not
      /// checked here: they concern file names, which the caller judges.
      bool isValid(String& reason) const;
      /// The same check for another value of this entry's type.
      bool isValidValue(const DataValue& candidate, String& reason) const;

      bool operator==(const ParamEntry& other) const = default;

    private:
      bool isValidInt_(long long item, String& reason) const;
    };

    using const_iterator = std::vector<ParamEntry>::const_iterator;

    Param() = default;

    /// Sets the value of `key`, creating the entry at the end when it is new. A new entry takes
    /// `description` and `tags`; an existing one keeps its restrictions and gets the new
    /// description and tags. An empty DataValue is stored as the empty text. Throws
    /// Exception::IllegalArgument for an empty key or one ending in ":".
    void setValue(const String& key, const DataValue& value, const String& description = "",
                  const StringList& tags = StringList());

    /// The value of `key`; throws Exception::ElementNotFound when there is no such entry.
    const DataValue& getValue(const String& key) const;
    const ParamEntry& getEntry(const String& key) const;
    const String& getDescription(const String& key) const;
    bool exists(const String& key) const;
    /// True when an entry lies below `key` + ":" or the section has a description.
    bool hasSection(const String& key) const;

    /// Section descriptions; `key` is the section path without the trailing ":".
    void setSectionDescription(const String& key, const String& description);
    /// The description of a section; empty when it has none.
    String getSectionDescription(const String& key) const;
    const std::map<String, String>& getSectionDescriptions() const { return sections_; }

    void addTag(const String& key, const String& tag);
    void addTags(const String& key, const StringList& tags);
    bool hasTag(const String& key, const String& tag) const;
    const StringList& getTags(const String& key) const;
    void clearTags(const String& key);

    /// Restrictions; each throws Exception::ElementNotFound for an unknown key and
    /// Exception::IllegalArgument when the entry's type does not fit (valid strings need a text
    /// or text list, integer bounds an integer (list), float bounds a double (list)).
    void setValidStrings(const String& key, const StringList& strings);
    void setValidFormats(const String& key, const StringList& formats);
    void setMinInt(const String& key, long long min);
    void setMaxInt(const String& key, long long max);
    void setMinFloat(const String& key, double min);
    void setMaxFloat(const String& key, double max);

    /// Adds every entry (and section description) of `param` with `prefix` put before its name;
    /// entries already present are replaced in place. The prefix is used as given: pass
    /// "algorithm:" to insert below the section "algorithm".
    void insert(const String& prefix, const Param& param);

    /// Removes the entry `key`; a key ending in ":" removes the whole section below it, with
    /// its description.
    void remove(const String& key);
    /// Removes every entry (and section description) whose path starts with `prefix`.
    void removeAll(const String& prefix);

    /// The entries whose path starts with `prefix`, in order; with `remove_prefix` their paths
    /// lose the prefix. Section descriptions below the prefix come along.
    Param copy(const String& prefix, bool remove_prefix = false) const;

    /// Takes the values of `values` for the entries that exist here (descriptions, tags and
    /// restrictions stay). An integer given for a double entry is converted; any other change of
    /// type throws Exception::InvalidParameter naming the key. Entries unknown here are added
    /// with `add_unknown`, otherwise reported on Log_warn and skipped.
    void update(const Param& values, bool add_unknown = false);

    /// Adds the entries of `defaults` (under `prefix`) that are missing here, and for those that
    /// exist takes over description, tags and restrictions of the default (the value stays;
    /// an integer where the default is a double becomes a double).
    void setDefaults(const Param& defaults, const String& prefix = "");

    /// Compares the entries under `prefix` with `defaults`: an entry missing from the defaults
    /// is reported on Log_warn ("<name> received the unknown parameter ..."); a value of another
    /// type than the default (integer for double excepted) or one that breaks the default's
    /// restrictions throws Exception::InvalidParameter naming the parameter and the value.
    /// Entries below one of `unchecked_sections` (prefixes) are skipped.
    void checkDefaults(const String& name, const Param& defaults, const String& prefix = "",
                       const StringList& unchecked_sections = StringList()) const;

    /// The first entry whose value breaks its own restrictions, or nullptr; `reason` says why.
    const ParamEntry* findInvalidEntry(String& reason) const;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty() && sections_.empty(); }
    void clear();

    bool operator==(const Param& other) const;
    bool operator!=(const Param& other) const { return !(*this == other); }

  private:
    ParamEntry* findEntry_(const String& key);
    const ParamEntry* findEntry_(const String& key) const;
    ParamEntry& entryOrThrow_(const String& key);
    const ParamEntry& entryOrThrow_(const String& key) const;
    ParamEntry& addEntry_(const ParamEntry& entry);
    void rebuildIndex_();

    std::vector<ParamEntry> entries_;
    std::unordered_map<String, size_t> index_;
    std::map<String, String> sections_;
  };

  std::ostream& operator<<(std::ostream& os, const Param& param);
}
