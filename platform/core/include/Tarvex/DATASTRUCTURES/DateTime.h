#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <QDateTime>

namespace Tarvex
{
  /// A point in time (Qt's QDateTime) with the text forms the file formats use.
  class DateTime : public QDateTime
  {
  public:
    DateTime() = default;
    DateTime(const QDateTime& other) : QDateTime(other) {}

    static DateTime now() { return DateTime(QDateTime::currentDateTime()); }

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
  };
}
