// The evaluation window on a real (virtual) display: curves from idXML files, a drawn plot,
// failed loads, and the end of the event loop.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/VISUAL/IDEvaluationBase.h>
#include <Tarvex/VISUAL/QApplicationVELT.h>

#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Tarvex;

namespace
{
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
  // outlast it; locals of a function would not.
  int argc = 1;
  char program_name[] = "unit_gui";
  char* argv[] = {program_name, nullptr};

  // Widgets need an application object. GoogleTest calls SetUp before the first test and TearDown
  // after the last, so all tests share one, and it owns the registered environment.
  class GuiEnvironment : public ::testing::Environment
  {
  public:
    void SetUp() override { application_ = new QApplicationVELT(argc, argv); }
    void TearDown() override { delete application_; }

  private:
    QApplicationVELT* application_ = nullptr;
  };
  ::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

  class IDEvaluationBaseTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The process id keeps test programs running side by side out of each other's files. The
      // directory is made anew for each test and removed afterwards.
      dir_ = std::filesystem::temp_directory_path() / ("id_evaluation_" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    /// An idXML file of one hit per spectrum: score, and whether its protein is a decoy.
    String writeIdXML(const std::string& name, const std::vector<std::pair<double, bool>>& hits) const
    {
      ProteinIdentification run;
      run.setIdentifier("Quenar_");
      run.setSearchEngine("Quenar");
      std::vector<PeptideIdentification> peptides;
      for (const auto& [score, decoy] : hits)
      {
        PeptideIdentification id;
        // The identifier has to equal that of the run above, because it is what links a peptide
        // identification to its protein run.
        id.setIdentifier("Quenar_");
        id.setHigherScoreBetter(false);
        PeptideHit hit(score, 1, 2, AASequence::fromString("PEPTIDEK"));
        // Target and decoy hits differ in nothing but the accession: the sequence is the same, and
        // the DECOY_ prefix alone marks a decoy.
        hit.addPeptideEvidence(PeptideEvidence(decoy ? "DECOY_P1" : "P1"));
        id.insertHit(hit);
        peptides.push_back(id);
      }
      const String path = (dir_ / name).string();
      IdXMLFile().store(path, {run}, peptides);
      return path;
    }

    std::filesystem::path dir_;
  };

  /// Pixels of exactly this colour: the inside of a curve drawn with it.
  size_t pixelsOf(const QImage& image, const QColor& color)
  {
    size_t count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
      // A true comparison adds 1. Blended pixels at the edge of a line have another colour and are
      // not counted.
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == color.rgb();
    }
    return count;
  }

  QImage shownImage(IDEvaluationBase& window)
  {
    window.show();
    // show() only queues the layout and paint events; several rounds let events that trigger
    // further ones finish before the window is grabbed.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* path = std::getenv("TARVEX_GUI_SCREENSHOT")) image.save(path);
    return image;
  }

  TEST_F(IDEvaluationBaseTest, DrawsOneCurvePerFile)
  {
    // E-values: 8 targets, then a decoy, then 3 targets; a second file of 2 targets and 2 decoys.
    std::vector<std::pair<double, bool>> first;
    for (int i = 0; i < 8; ++i) first.emplace_back(1e-5 * (i + 1), false);
    first.emplace_back(0.01, true);
    for (int i = 0; i < 3; ++i) first.emplace_back(0.1 * (i + 1), false);
    const String a = writeIdXML("a.idXML", first);
    const String b = writeIdXML("b.idXML", {{0.001, false}, {0.002, true}, {0.003, false}, {0.004, true}});

    IDEvaluationBase window;
    // Taken before loading, this count must be 0, or pixels of the empty window could pass for the
    // curve later.
    const size_t empty_pixels = pixelsOf(shownImage(window), IDEvaluationBase::curveColor(0));
    ASSERT_TRUE(window.loadFiles({a, b}));
    ASSERT_EQ(window.getCurves().size(), 2u);
    const IDEvaluationBase::Curve& curve = window.getCurves()[0];
    EXPECT_EQ(curve.targets, 11u);
    EXPECT_EQ(curve.decoys, 1u);
    // The 8 targets ahead of the decoy have a q-value of 0. The 3 behind it reach 1 decoy in 11
    // targets, about 0.09, and are included at a limit of 1.0.
    EXPECT_EQ(IDEvaluationBase::countAt(curve, 0.0), 8u);
    EXPECT_EQ(IDEvaluationBase::countAt(curve, 1.0), 11u);
    EXPECT_EQ(IDEvaluationBase::countAt(window.getCurves()[1], 0.49), 1u); // the second target: 1 decoy in 2
    // The limit is inclusive: the second target's q-value is exactly 0.5.
    EXPECT_EQ(IDEvaluationBase::countAt(window.getCurves()[1], 0.5), 2u);

    const QImage image = shownImage(window);
    EXPECT_EQ(empty_pixels, 0u);
    EXPECT_GT(pixelsOf(image, IDEvaluationBase::curveColor(0)), 200u);
    EXPECT_GT(pixelsOf(image, IDEvaluationBase::curveColor(1)), 100u);
  }

  TEST_F(IDEvaluationBaseTest, AFailedLoadAddsNothing)
  {
    const String good = writeIdXML("good.idXML", {{0.001, false}});
    const String broken = (dir_ / "broken.idXML").string();
    // The temporary stream is closed at the end of this statement, so the truncated XML is on disk
    // before it is loaded.
    std::ofstream(broken) << "<IdXML><PeptideIdentification";
    IDEvaluationBase window;
    EXPECT_TRUE(window.loadFiles({}));
    // The readable file comes first in both lists, yet no curve may remain: a call adds all of its
    // files or none.
    EXPECT_FALSE(window.loadFiles({good, (dir_ / "missing.idXML").string()}));
    EXPECT_FALSE(window.loadFiles({good, broken}));
    EXPECT_TRUE(window.getCurves().empty());
    EXPECT_TRUE(window.loadFiles({good}));
    EXPECT_EQ(window.getCurves().size(), 1u);

    Param param = window.getParameters();
    param.setValue("q_value_max", 0.0);
    EXPECT_THROW(window.setParameters(param), Exception::InvalidParameter);
  }

  TEST_F(IDEvaluationBaseTest, TheEventLoopEndsWithTheWindowOrWithAnError)
  {
    IDEvaluationBase window;
    window.show();
    // The timer fires only once exec() is running. Closing the last window then ends the loop with
    // code 0.
    QTimer::singleShot(50, &window, [&] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 0);

    window.show();
    QTimer::singleShot(50, &window, [] {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "thrown in an event handler");
    });
    // The exception must not escape from exec(); it ends the loop with code 1 instead. The window
    // is still open at that point and is closed by hand.
    EXPECT_EQ(QApplication::exec(), 1);
    window.close();
  }
}
