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
  };
}
