/*
 * Runs a Qt application in which an exception thrown while an event is handled is logged and ends
 * the event loop.
 */
#include <Tarvex/VISUAL/QApplicationVELT.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>

namespace Tarvex
{
  QApplicationVELT::QApplicationVELT(int& argc, char** argv) : QApplication(argc, argv)
  {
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
