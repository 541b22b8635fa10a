#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstdint>

class QDateTime;

namespace Tarvex
{
  /// A point in time with the text forms the file formats use. It keeps the date, the time of
  /// day and the zone (local, UTC or a fixed offset); Qt's QDateTime does the calendar work in
  /// the source file, so that the many headers that hold a DateTime do not pull in Qt's date
  /// headers. Comparisons compare the instants, as QDateTime's do.
  class DateTime
  {
  public:
    DateTime() = default;
    DateTime(const QDateTime& other);

    static DateTime now();

    QDateTime toQDateTime() const;
    bool isValid() const { return valid_; }

    /// The text of the point in Qt's format notation (QDateTime::toString).
    String toString(const String& format) const;
    /// ISO 8601 with milliseconds in UTC ("2024-03-06T09:15:00.000Z"); empty when invalid.
    String toUTCText() const;

    /// ISO text "yyyy-MM-ddThh:mm:ss" (empty when invalid).
    String get() const;
    /// The date "yyyy-MM-dd" and the time of day "hh:mm:ss" (24 hours); empty when invalid.
    String getDate() const;
    String getTime() const;

    /// Sets the point from text: an XML date-time "yyyy-MM-ddThh:mm:ss" (or with a blank
    /// for "T"), optionally with fractional seconds and a "Z" or "+hh:mm" zone; a date
    /// "yyyy-MM-dd"; or the completion-time form "yyyy-MM-dd+hh:mm" (date, then hours and
    /// minutes). Throws Exception::ParseError naming the text when it is none of these.
    void set(const String& text);

    friend bool operator==(const DateTime& a, const DateTime& b);
    friend bool operator<(const DateTime& a, const DateTime& b);
    friend bool operator!=(const DateTime& a, const DateTime& b) { return !(a == b); }
    friend bool operator>(const DateTime& a, const DateTime& b) { return b < a; }
    friend bool operator<=(const DateTime& a, const DateTime& b) { return !(b < a); }
    friend bool operator>=(const DateTime& a, const DateTime& b) { return !(a < b); }

  private:
    enum Zone : std::uint8_t
    {
      LOCAL,
      UTC,
      OFFSET
    };

    std::int64_t julian_day_ = 0;
    std::int32_t msecs_of_day_ = 0;
    std::int32_t offset_seconds_ = 0; ///< OFFSET: seconds east of UTC
    Zone zone_ = LOCAL;
    bool valid_ = false;
  };
}
