/*
 * Holds the grammar of an XML format as a table: which element names exist, their codes, and which
 * parents each may have. The constructor checks the rules and throws a Precondition for a faulty
 * table, so mistakes show when the table is built and not while a document is read. Lookups then
 * go from name to code, and from code to the entry at that index.
 */
#include <Tarvex/FORMAT/HANDLERS/XMLElementTable.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <algorithm>

namespace Tarvex::Internal
{
  namespace
  {
    String text(std::u16string_view name) { return StringManager::convert(name.data(), name.size()); }

    [[noreturn]] void badTable(const String& format, const String& reason)
    {
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the element table of " + format + ": " + reason);
    }
  }

  XMLElementTable::XMLElementTable(const char* format, std::initializer_list<Rule> rules, Unknown unknown,
                                   bool local_names)
      : format_(format), unknown_(unknown), local_names_(local_names)
  {
    for (const Rule& rule : rules)
    {
      if (rule.code < 0) badTable(format_, "the code of '" + text(rule.name) + "' is negative");
      if (!codes_.emplace(rule.name, rule.code).second) badTable(format_, "'" + text(rule.name) + "' appears twice");
      // Codes are indices, so gaps leave entries without a name: codes 0 and 5 alone make six
      // entries. The empty name also marks a code as still free.
      if (static_cast<std::size_t>(rule.code) >= entries_.size()) entries_.resize(static_cast<std::size_t>(rule.code) + 1);
      if (!entries_[static_cast<std::size_t>(rule.code)].name.empty())
        badTable(format_, "the code of '" + text(rule.name) + "' is used twice");
      entries_[static_cast<std::size_t>(rule.code)].name = text(rule.name);
    }
    // A second pass, so that a rule may name a parent that is listed after it, or itself.
    for (const Rule& rule : rules)
    {
      std::vector<int>& parents = entries_[static_cast<std::size_t>(rule.code)].parents;
      std::u16string_view list = rule.parents;
      while (!list.empty())
      {
        const std::size_t end = std::min(list.find(u' '), list.size());
        if (end > 0)
        {
          const int parent = code(list.substr(0, end));
          if (parent == kUnknown) badTable(format_, "the parent '" + text(list.substr(0, end)) + "' is no element");
          parents.push_back(parent);
        }
        // Steps over the name and one blank, clamped at the end of the list. In "a  b" the second
        // blank gives an empty piece, which is passed over.
        list.remove_prefix(std::min(end + 1, list.size()));
      }
      // No parents means the element may be the root, and only that.
      if (parents.empty()) parents.push_back(kUnknown);
    }
  }

  int XMLElementTable::code(std::u16string_view name) const
  {
    const auto found = codes_.find(name);
    return found == codes_.end() ? kUnknown : found->second;
  }

  bool XMLElementTable::allows(int element, int parent) const
  {
    // `element` must be a code from the table, as at() throws for an index outside it; `parent`
    // may be kUnknown, which asks about the root.
    const std::vector<int>& parents = entries_.at(static_cast<std::size_t>(element)).parents;
    return std::find(parents.begin(), parents.end(), parent) != parents.end();
  }

  const String& XMLElementTable::name(int element) const { return entries_.at(static_cast<std::size_t>(element)).name; }
}
