#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <chrono>
#include <optional>

namespace Tarvex
{
  /// Progress of long loops, reported on standard error (never on standard output, which the
  /// programs keep for their own lines).
  ///
  /// With log type CMD, on a terminal: one line that is redrawn in place, with the label, a bar,
  /// the percentage and the elapsed time; elsewhere (files, pipes): one line at the start and one
  /// at the end. With log type NONE: nothing. While a bar is shown, progress started by other
  /// loggers inside it stays silent. The operations are const so that const algorithms report;
  /// they are not thread-safe: report from the thread that runs the loop, not from inside a
  /// parallel region.
  class ProgressLogger
  {
  public:
    enum LogType
    {
      CMD,  ///< report on standard error (the default)
      NONE  ///< report nothing
    };

    ProgressLogger() = default;
    ProgressLogger(const ProgressLogger& other);
    ProgressLogger& operator=(const ProgressLogger& other);
    virtual ~ProgressLogger();

    void setLogType(LogType type) { type_ = type; }
    LogType getLogType() const { return type_; }

    /// Starts a task that runs from `begin` to `end` (the values later passed to setProgress).
    void startProgress(long long begin, long long end, const String& label) const;
    void setProgress(long long value) const;
    /// One step further than the last setProgress or nextProgress.
    void nextProgress() const { setProgress(current_ + 1); }
    void endProgress() const;

    /// Whether standard error counts as a terminal: by default what isatty says; tests may fix it.
    static void setTerminalOverride(std::optional<bool> is_terminal);

  private:
    enum class Mode { SILENT, LINES, BAR };

    void drawBar_(int percent) const;
    double elapsedSeconds_() const;

    LogType type_ = CMD;
    mutable Mode mode_ = Mode::SILENT;
    mutable bool running_ = false;
    mutable long long begin_ = 0;
    mutable long long end_ = 0;
    mutable long long current_ = 0;
    mutable int last_percent_ = -1;
    mutable String label_;
    mutable std::chrono::steady_clock::time_point start_time_;
  };
}
