#pragma once

#include <QApplication>

namespace Tarvex
{
  /// The application object of windowed programs. An exception that escapes an event handler
  /// would otherwise unwind through Qt's event loop; here it is reported on Log_error and the
  /// event loop ends with result 1, so that the program can exit with its GUI failure code.
  class QApplicationVELT : public QApplication
  {
  public:
    /// Qt aborts the process when it cannot start its window system (no display, a display that
    /// does not answer, a platform plugin that cannot be loaded). Instead, the process then ends
    /// with `window_system_failure_exit_code` after a message on standard error that names the
    /// display and Qt's reason.
    QApplicationVELT(int& argc, char** argv, int window_system_failure_exit_code = 1);

    bool notify(QObject* receiver, QEvent* event) override;
  };

#ifndef _WIN32
  /// A program here keeps the terminal it was started from, so the Windows console calls that
  /// hand a windowed program's output to its parent's console do nothing.
  inline constexpr long ATTACH_PARENT_PROCESS = -1;
  inline bool FreeConsole() { return true; }
  inline bool AttachConsole(long /* process */) { return true; }
#endif
}
