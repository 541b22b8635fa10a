#include <Tarvex/VISUAL/QApplicationVELT.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>

#include <cstdlib>
#include <string>

namespace Tarvex
{
  namespace
  {
    int window_system_failure_exit_code = 1;
    QtMessageHandler handler_before_start = nullptr;

    std::string environmentValue(const char* name)
    {
      const char* value = std::getenv(name);
      return value == nullptr ? std::string() : std::string(value);
    }

    /// What the window system was asked for, in the user's terms.
    std::string requestedDisplay()
    {
      const std::string platform = environmentValue("QT_QPA_PLATFORM");
      if (!platform.empty()) return "the platform '" + platform + "' of QT_QPA_PLATFORM could not be started";
      const std::string display = environmentValue("DISPLAY");
      if (display.empty())
      {
        return "there is no display (DISPLAY is not set); start the program in a desktop session or on a "
               "virtual display (xvfb-run)";
      }
      return "the display '" + display + "' of DISPLAY does not answer";
    }

    /// Qt reports a window system it cannot start as a fatal message and aborts once the handler
    /// returns; this handler ends the process first, with the program's own exit code.
    void windowSystemStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
      if (type != QtFatalMsg)
      {
        if (handler_before_start != nullptr) handler_before_start(type, context, message);
        else Log_error << qPrintable(qFormatLogMessage(type, context, message)) << std::endl;
        return;
      }
      Log_error << "Qt: " << qPrintable(message.trimmed()) << "\n"
                << "Error: no window can be opened: " << requestedDisplay() << "." << std::endl;
      std::_Exit(window_system_failure_exit_code);
    }

    /// Runs before the QApplication base is built, which is where Qt starts the window system.
    int& guardWindowSystemStart(int& argc, int exit_code)
    {
      window_system_failure_exit_code = exit_code;
      handler_before_start = qInstallMessageHandler(windowSystemStartHandler);
      return argc;
    }
  }

  QApplicationVELT::QApplicationVELT(int& argc, char** argv, int window_system_failure_exit_code)
      : QApplication(guardWindowSystemStart(argc, window_system_failure_exit_code), argv)
  {
    qInstallMessageHandler(handler_before_start);
    setApplicationName("Tarvex");
  }

  bool QApplicationVELT::notify(QObject* receiver, QEvent* event)
  {
    try
    {
      return QApplication::notify(receiver, event);
    }
    catch (const Exception::BaseException& e)
    {
      Log_error << "Error: " << e.getName() << " in " << e.getFile() << ", line " << e.getLine() << ": "
                << e.what() << std::endl;
    }
    catch (const std::exception& e)
    {
      Log_error << "Error: " << e.what() << std::endl;
    }
    // This is QCoreApplication::exit: it asks the event loop to return 1 and comes back, so the
    // return below is reached.
    exit(1);
    return false;
  }
}
