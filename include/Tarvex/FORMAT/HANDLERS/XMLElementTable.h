#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tarvex::Internal
{
  /// The elements of one XML format and where each may stand: the parent check of its reader
  /// (SAXHandler). Every element has a code of the reader's choosing (an enumerator), so that
  /// the reader dispatches on codes, never on names.
  class XMLElementTable
  {
  public:
    /// An element of the format: its code, its name and the names of the elements it may
    /// stand in, separated by blanks; no parents make it the root element.
    struct Rule
    {
      int code;
      std::u16string_view name;
      std::u16string_view parents;
    };

    /// What the reader does with an element the table does not name.
    enum class Unknown
    {
      REFUSE, ///< a parse error naming it
      SKIP    ///< the element and everything inside it are passed over (elements of other versions)
    };

    /// The code of an element the table does not name.
    static constexpr int kUnknown = -1;

    /// `format` names the format in messages ("featureXML"). With `local_names` elements are
    /// matched by their local name (for readers that parse with namespaces), else by their
    /// qualified name. Throws Exception::Precondition for a code used twice or a parent that
    /// is no element of the table.
    XMLElementTable(const char* format, std::initializer_list<Rule> rules, Unknown unknown = Unknown::REFUSE,
                    bool local_names = false);

    /// The code of the element `name`, or kUnknown.
    int code(std::u16string_view name) const;
    /// Whether `element` may stand in `parent` (kUnknown for no parent: the root).
    bool allows(int element, int parent) const;
    const String& name(int element) const;

    const String& format() const { return format_; }
    Unknown unknown() const { return unknown_; }
    bool localNames() const { return local_names_; }

  private:
    struct Entry
    {
      String name;
      /// Codes of the allowed parents, kUnknown for the root.
      std::vector<int> parents;
    };

    String format_;
    Unknown unknown_;
    bool local_names_;
    std::unordered_map<std::u16string_view, int> codes_;
    /// Indexed by code; entries of unused codes stay empty.
    std::vector<Entry> entries_;
  };
}
