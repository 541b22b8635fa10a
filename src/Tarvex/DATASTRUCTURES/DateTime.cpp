/*
 * Keeps a point in time as a Julian day, milliseconds of the day and a zone kind, and rebuilds a
 * QDateTime from them whenever it formats, converts or compares. Parsing goes the other way: set()
 * matches the text, builds a QDateTime and hands it to the converting constructor. An invalid
 * value gives empty text from the getters.
 */
#include <Tarvex/DATASTRUCTURES/DateTime.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <QDateTime>
#include <QTimeZone>

#include <boost/regex.hpp>

namespace Tarvex
{
  DateTime::DateTime(const QDateTime& other)
  {
    // For invalid input the members keep their defaults; valid_ is set only once the other fields
    // are filled.
    if (!other.isValid()) return;
    julian_day_ = other.date().toJulianDay();
    msecs_of_day_ = other.time().msecsSinceStartOfDay();
    switch (other.timeSpec())
    {
      case Qt::LocalTime: zone_ = LOCAL; break;
      case Qt::UTC: zone_ = UTC; break;
      // A named time zone also ends up here: only its offset at this moment is kept, not its
      // rules.
      default:
        zone_ = OFFSET;
        offset_seconds_ = other.offsetFromUtc();
    }
    valid_ = true;
  }

  DateTime DateTime::now() { return DateTime(QDateTime::currentDateTime()); }

  QDateTime DateTime::toQDateTime() const
  {
    if (!valid_) return QDateTime();
    const QDate date = QDate::fromJulianDay(julian_day_);
    const QTime time = QTime::fromMSecsSinceStartOfDay(msecs_of_day_);
    switch (zone_)
    {
      case UTC: return QDateTime(date, time, QTimeZone::utc());
      case OFFSET: return QDateTime(date, time, QTimeZone(offset_seconds_));
      // Local values store no offset, so the wall-clock time is interpreted in the system's zone
      // at the time of this call.
      default: return QDateTime(date, time);
    }
  }

  String DateTime::toString(const String& format) const
  {
    return String(toQDateTime().toString(format.toQString()));
  }

  String DateTime::toUTCText() const
  {
    if (!valid_) return String();
    // For example, 12:00 at offset +02:00 is written with the time 10:00:00.000Z.
    return String(toQDateTime().toUTC().toString(Qt::ISODateWithMs));
  }

  // QDateTime compares instants, so 12:00+02:00 equals 10:00Z although the stored fields differ.
  bool operator==(const DateTime& a, const DateTime& b) { return a.toQDateTime() == b.toQDateTime(); }
  bool operator<(const DateTime& a, const DateTime& b) { return a.toQDateTime() < b.toQDateTime(); }

  String DateTime::get() const
  {
    if (!isValid()) return String();
    // The text shows the wall clock of the value's own zone; zone and milliseconds are left out.
    return toString("yyyy-MM-ddThh:mm:ss");
  }

  String DateTime::getDate() const
  {
    if (!isValid()) return String();
    return String(toString("yyyy-MM-dd"));
  }

  String DateTime::getTime() const
  {
    if (!isValid()) return String();
    return String(toString("hh:mm:ss"));
  }

  namespace
  {
    [[noreturn]] void notADate(const String& text)
    {
      throw Exception::ParseError(__FILE__, __LINE__, "DateTime::set", text, "not a date or date-time");
    }
  }

  void DateTime::set(const String& text)
  {
    String trimmed = text;
    trimmed.trim();
    // date [T|blank time [.fraction]] [zone]   or   date "+" hh:mm (completion-time form)
    static const boost::regex kDateTime(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(Z|[+-]\d{2}:\d{2})?$)");
    static const boost::regex kCompletion(R"(^(\d{4})-(\d{2})-(\d{2})\+(\d{2}):(\d{2})$)");

    boost::smatch m;
    // The matches in m point into this string, so it must stay alive and unchanged while they are
    // read.
    const std::string& s = trimmed;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    String zone;
    // This form must be tried first: kDateTime also matches "2024-05-06+13:30", but would take
    // +13:30 as a zone offset rather than as the time of day.
    if (boost::regex_match(s, m, kCompletion))
    {
      hour = std::stoi(m[4]);
      minute = std::stoi(m[5]);
    }
    else if (boost::regex_match(s, m, kDateTime))
    {
      if (m[4].matched)
      {
        hour = std::stoi(m[4]);
        minute = std::stoi(m[5]);
      }
      if (m[6].matched) second = std::stoi(m[6]);
      // Padding, then cutting to three digits gives milliseconds: "5" becomes 500, "1234" becomes
      // 123.
      if (m[7].matched) msec = std::stoi((m[7].str() + "00").substr(0, 3));
      zone = m[8].str();
    }
    else
    {
      notADate(text);
    }
    year = std::stoi(m[1]);
    month = std::stoi(m[2]);
    day = std::stoi(m[3]);

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The patterns check digits only, so a date such as 2023-02-30 is rejected here.
    if (!date.isValid() || !time.isValid()) notADate(text);
    QDateTime result(date, time);
    if (zone == "Z")
      result = QDateTime(date, time, QTimeZone::utc());
    else if (!zone.empty())
    {
      const int sign = zone[0] == '-' ? -1 : 1;
      // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800 seconds.
      const int offset = sign * (std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60);
      result = QDateTime(date, time, QTimeZone(offset));
    }
    // *this is assigned only after the last check, so a failed parse leaves the old value in
    // place.
    if (!result.isValid()) notADate(text);
    *this = DateTime(result);
  }
}
