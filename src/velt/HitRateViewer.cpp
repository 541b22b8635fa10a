// HitRateViewer: a window that plots the number of peptide-spectrum matches against the q-value
// for idXML files.
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/VISUAL/IDEvaluationBase.h>
#include <Tarvex/VISUAL/QApplicationVELT.h>

#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace Tarvex;

namespace
{
  /// Ends the event loop with result 1 on SIGINT, SIGTERM or SIGHUP, so that an interrupted
  /// viewer closes its window and exits with its GUI failure code instead of dying midway.
  /// The handler only writes to a pipe; the event loop reads it.
  class InterruptWatch
  {
  public:
    InterruptWatch()
    {
      if (::pipe(pipe_) != 0) return;
      write_end_ = pipe_[1];
      notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { QApplication::exit(1); });
      struct sigaction action{};
      action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(write_end_, &byte, 1);
      };
      sigemptyset(&action.sa_mask);
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch()
    {
      if (!notifier_) return;
      struct sigaction action{};
      action.sa_handler = SIG_DFL;
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
      notifier_.reset();
      ::close(pipe_[0]);
      ::close(pipe_[1]);
    }

  private:
    static inline int write_end_ = -1;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
  };

  class VELTHitRateViewer : public VELTBase
  {
  public:
    VELTHitRateViewer()
        : VELTBase("HitRateViewer",
                   "Computes a 'q-value vs. #PSM' plot to visualize the number identifications for a certain q-value.",
                   false, false, false, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFileList_("in", "<file>", makeStringList(""), "Input file(s)", false, false);
      setValidFormats_("in", makeStringList("idXML"), true);
    }

    ExitCodes main_(int argc, const char** argv) override
    {
      const StringList files = getStringList_("in");
      int qt_argc = argc;
      QApplicationVELT application(qt_argc, const_cast<char**>(argv), EXIT_GUI_FAILED);

      auto window = std::make_unique<IDEvaluationBase>(nullptr);
      Param parameters = window->getParameters();
      parameters.insert("", getParam_().copy("algorithm:", true));
      window->setParameters(parameters);

      if (!window->loadFiles(files))
      {
        Log_error << "Tool failed. See above." << std::endl;
        return EXIT_UNUSABLE_INPUT;
      }
      int result = 0;
      {
        // Watching before the window shows: a signal sent once it is visible ends the event loop.
        InterruptWatch interrupts;
        window->show();
        FreeConsole();
        AttachConsole(ATTACH_PARENT_PROCESS);
        result = QApplication::exec();
      }
      window.reset();
      return result != 0 ? EXIT_GUI_FAILED : EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  VELTHitRateViewer tool;
  return tool.main(argc, argv);
}
