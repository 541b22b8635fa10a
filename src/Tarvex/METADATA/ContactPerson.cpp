/*
 * Splits a name at its first comma into last and first name, or else at its last blank: "A B C"
 * gives "A B" and "C". A single word becomes the last name.
 */
#include <Tarvex/METADATA/ContactPerson.h>

namespace Tarvex
{
  void ContactPerson::setName(const String& name)
  {
    auto trimmed = [](String text) { return text.trim(); };
    std::size_t comma = name.find(',');
    if (comma != String::npos)
    {
      last_name_ = trimmed(name.substr(0, comma));
      first_name_ = trimmed(name.substr(comma + 1));
      return;
    }
    String whole = trimmed(name);
    std::size_t blank = whole.rfind(' ');
    if (blank == String::npos)
    {
      last_name_ = whole;
      first_name_.clear();
      return;
    }
    first_name_ = trimmed(whole.substr(0, blank));
    last_name_ = trimmed(whole.substr(blank + 1));
  }
}
