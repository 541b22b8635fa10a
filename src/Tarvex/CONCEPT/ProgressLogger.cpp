/*
 * Reports the progress of a task on stderr, as a redrawn bar on a terminal or as a start and an
 * end line elsewhere. startProgress fixes the output mode for the whole task, setProgress redraws
 * the bar, and endProgress finishes the output. The file-wide count active_bars lets one bar at a
 * time own the terminal line, so tasks started meanwhile stay silent.
 */
#include <Tarvex/CONCEPT/ProgressLogger.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace Tarvex
{
  namespace
  {
    std::optional<bool> terminal_override;
    int active_bars = 0;
    constexpr int bar_width = 30;

    bool stderrIsTerminal()
    {
      // The override wins when it is set, so the output form does not have to depend on the real
      // stderr.
      return terminal_override ? *terminal_override : ::isatty(STDERR_FILENO) == 1;
    }

    // Fractions of a second are cut off: 3725.9 becomes 01:02:05. Hours are not wrapped at 24.
    String elapsedText(double seconds)
    {
      char buffer[32];
      long total = static_cast<long>(seconds);
      std::snprintf(buffer, sizeof(buffer), "%02ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
      return buffer;
    }
  }

  void ProgressLogger::setTerminalOverride(std::optional<bool> is_terminal) { terminal_override = is_terminal; }

  // A copy reports its own tasks; a running task of the original does not come along.
  ProgressLogger::ProgressLogger(const ProgressLogger& other) : type_(other.type_) {}

  ProgressLogger& ProgressLogger::operator=(const ProgressLogger& other)
  {
    // A task running in the target goes on in its old mode; the new type counts from the next
    // startProgress.
    type_ = other.type_;
    return *this;
  }

  ProgressLogger::~ProgressLogger()
  {
    // A bar that was not ended must still give its slot back, or later tasks would stay silent.
    if (running_ && mode_ == Mode::BAR) --active_bars;
  }

  void ProgressLogger::startProgress(long long begin, long long end, const String& label) const
  {
    // Ending the previous task first keeps active_bars balanced, because mode_ is overwritten
    // below.
    if (running_) endProgress();
    running_ = true;
    begin_ = begin;
    end_ = end;
    current_ = begin;
    last_percent_ = -1;
    label_ = label;
    // The steady clock is unaffected by changes of the system time.
    start_time_ = std::chrono::steady_clock::now();
    if (type_ == NONE || active_bars > 0)
      mode_ = Mode::SILENT;
    else
      mode_ = stderrIsTerminal() ? Mode::BAR : Mode::LINES;

    if (mode_ == Mode::BAR)
    {
      ++active_bars;
      drawBar_(0);
    }
    else if (mode_ == Mode::LINES)
    {
      std::cerr << label_ << " ..." << std::endl;
    }
  }

  void ProgressLogger::setProgress(long long value) const
  {
    if (!running_) return;
    current_ = value;
    if (mode_ != Mode::BAR) return;
    long long span = end_ - begin_;
    // An empty or reversed range counts as complete and avoids a division by zero. With begin 100,
    // end 300 and value 150 the fraction is 0.25, so 25 percent.
    double fraction = span <= 0 ? 1.0 : static_cast<double>(value - begin_) / static_cast<double>(span);
    int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    // Redrawing on a changed percentage limits the terminal output, however often callers report.
    if (percent != last_percent_) drawBar_(percent);
  }

  void ProgressLogger::endProgress() const
  {
    if (!running_) return;
    running_ = false;
    if (mode_ == Mode::BAR)
    {
      drawBar_(100);
      std::cerr << std::endl;
      --active_bars;
    }
    else if (mode_ == Mode::LINES)
    {
      std::cerr << label_ << ": done (" << elapsedText(elapsedSeconds_()) << ")" << std::endl;
    }
  }

  void ProgressLogger::drawBar_(int percent) const
  {
    last_percent_ = percent;
    // Integer division rounds down: 50 percent fills 15 of 30 cells, and 99 percent fills 29.
    int filled = percent * bar_width / 100;
    char percent_text[8];
    std::snprintf(percent_text, sizeof(percent_text), "%3d%%", percent);
    // The carriage return moves back to the line start, so the new bar overwrites the old one.
    std::cerr << '\r' << label_ << " [" << String(static_cast<size_t>(filled), '#')
              << String(static_cast<size_t>(bar_width - filled), '-') << "] " << percent_text << ' '
              << elapsedText(elapsedSeconds_()) << std::flush;
  }

  double ProgressLogger::elapsedSeconds_() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
  }
}
