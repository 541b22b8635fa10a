/*
 * Writes a time as text to the second, without fractions or zone.
 */
#include <Tarvex/DATASTRUCTURES/DateTime.h>

namespace Tarvex
{
  String DateTime::get() const
  {
    if (!isValid()) return String();
    return String(toString("yyyy-MM-ddThh:mm:ss"));
  }
}
