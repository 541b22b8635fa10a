// The evaluation window on a real (virtual) display: curves from idXML files, a drawn plot with
// its axis labels and status bar, files without decoys, failed loads, and the end of the event loop.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/VISUAL/IDEvaluationBase.h>
#include <Tarvex/VISUAL/QApplicationVELT.h>

#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QImage>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

using namespace Tarvex;

namespace
{
  // Kept at namespace scope because Qt holds on to argc and argv, which must stay valid as long as
  // the application object lives. The name is a writable array since argv takes non-const
  // pointers.
  int argc = 1;
  char program_name[] = "unit_gui";
  char* argv[] = {program_name, nullptr};

  // Creates the one application object before the first test and deletes it after the last, since
  // widgets cannot exist without it. Registration happens during static initialisation, but SetUp
  // runs only once the tests start. GoogleTest owns the registered environment, so it must not be
  // deleted here.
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
      // The process id keeps test processes that run at the same time out of each other's
      // directories. Within one process the tests run in turn, and each removes the directory when
      // it ends.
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
        // Must equal the identifier of the run above, as this text is what ties a peptide
        // identification to its run.
        id.setIdentifier("Quenar_");
        // Scores act as E-values, so the smallest score ranks first when the curves are built.
        id.setHigherScoreBetter(false);
        PeptideHit hit(score, 1, 2, AASequence::fromString("PEPTIDEK"));
        // Targets and decoys differ in nothing but this protein accession, so its prefix has to be
        // enough to recognise a decoy.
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
    // Exact comparison leaves out antialiased edge pixels, which are blended with the background;
    // the counts are therefore lower than the area a curve visibly covers.
    size_t count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == color.rgb();
    }
    return count;
  }

  QImage shownImage(IDEvaluationBase& window)
  {
    window.show();
    // Showing a window only queues its layout and paint work. Several rounds are processed because
    // handling one event can post further ones, and a grab taken too early would miss the plot.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // If the variable is set, the image is saved on each call, so a later picture replaces an
    // earlier one at that path.
    if (const char* path = std::getenv("TARVEX_GUI_SCREENSHOT")) image.save(path);
    return image;
  }

  /// The labels drawn left of the plot area (the count axis), bottom first; its title left out.
  std::vector<QString> countAxisLabels(IDEvaluationBase& window)
  {
    const QChartView* view = window.findChild<QChartView*>();
    const QRectF plot = view->chart()->plotArea();
    std::multimap<double, QString> by_height;
    for (const QGraphicsItem* item : view->scene()->items())
    {
      const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
      if (text == nullptr || !text->isVisible() || text->toPlainText() == "#PSM") continue;
      const QRectF box = text->sceneBoundingRect();
      // A label counts if it ends left of the plot area, with one pixel of tolerance. Scene y
      // grows downwards, so the negated centre sorts from the bottom up: labels at y = 300 and y =
      // 50 get the keys -300 and -50. The multimap keeps labels that share a height, so duplicates
      // are not hidden.
      if (box.right() <= plot.left() + 1.0) by_height.emplace(-box.center().y(), text->toPlainText());
    }
    std::vector<QString> labels;
    for (const auto& entry : by_height) labels.push_back(entry.second);
    return labels;
  }

  TEST_F(IDEvaluationBaseTest, DrawsOneCurvePerFile)
  {
    // E-values: 8 targets, then a decoy, then 3 targets; a second file of 2 targets and 2 decoys.
    std::vector<std::pair<double, bool>> first;
    // Scores 0.00001 to 0.00008 all lie ahead of the decoy at 0.01, so these eight targets have q
    // = 0. The last three rank behind it and end at q = 1 / 11, about 0.09.
    for (int i = 0; i < 8; ++i) first.emplace_back(1e-5 * (i + 1), false);
    first.emplace_back(0.01, true);
    for (int i = 0; i < 3; ++i) first.emplace_back(0.1 * (i + 1), false);
    const String a = writeIdXML("a.idXML", first);
    const String b = writeIdXML("b.idXML", {{0.001, false}, {0.002, true}, {0.003, false}, {0.004, true}});

    IDEvaluationBase window;
    // Taken before loading, this count must be zero, which shows that nothing else in the window
    // uses the curve's colour and that later pixels belong to the curve.
    const size_t empty_pixels = pixelsOf(shownImage(window), IDEvaluationBase::curveColor(0));
    ASSERT_TRUE(window.loadFiles({a, b}));
    ASSERT_EQ(window.getCurves().size(), 2u);
    const IDEvaluationBase::Curve& curve = window.getCurves()[0];
    EXPECT_EQ(curve.targets, 11u);
    EXPECT_EQ(curve.decoys, 1u);
    EXPECT_EQ(IDEvaluationBase::countAt(curve, 0.0), 8u);
    EXPECT_EQ(IDEvaluationBase::countAt(curve, 1.0), 11u);
    EXPECT_EQ(IDEvaluationBase::countAt(window.getCurves()[1], 0.49), 1u); // the second target: 1 decoy in 2
    // The limit is inclusive: one decoy against two targets gives q = 0.5, which counts at 0.5 but
    // not at 0.49.
    EXPECT_EQ(IDEvaluationBase::countAt(window.getCurves()[1], 0.5), 2u);

    const QImage image = shownImage(window);
    EXPECT_EQ(empty_pixels, 0u);
    EXPECT_GT(pixelsOf(image, IDEvaluationBase::curveColor(0)), 200u);
    EXPECT_GT(pixelsOf(image, IDEvaluationBase::curveColor(1)), 100u);
    // The message lists files in load order by name without directory, with the counts at 0.01:
    // the eight targets before the decoy, and the single one in the second file.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Target PSMs at q-value 0.01 or less: a.idXML: 8; b.idXML: 1");
  }

  TEST_F(IDEvaluationBaseTest, AFileWithoutDecoyHitsGetsNoCurve)
  {
    // Without decoys every match would sit at q = 0; a decoy that loses every competition
    // (second rank) still makes the estimate one.
    const String no_decoys = writeIdXML("no_decoys.idXML", {{0.001, false}, {0.002, false}, {0.003, false}});
    const String decoys = writeIdXML("decoys.idXML", {{0.001, false}, {0.002, true}, {0.003, false}});
    IDEvaluationBase window;
    ASSERT_TRUE(window.loadFiles({no_decoys, decoys}));
    // The file without decoys still takes up a place in the list, so the second file keeps index 1
    // and the colour that goes with it.
    ASSERT_EQ(window.getCurves().size(), 2u);
    EXPECT_FALSE(window.getCurves()[0].q_values_defined);
    EXPECT_EQ(IDEvaluationBase::countAt(window.getCurves()[0], 1.0), 0u);
    EXPECT_TRUE(window.getCurves()[1].q_values_defined);

    const QImage image = shownImage(window);
    EXPECT_EQ(pixelsOf(image, IDEvaluationBase::curveColor(0)), 0u);
    EXPECT_GT(pixelsOf(image, IDEvaluationBase::curveColor(1)), 100u);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Target PSMs at q-value 0.01 or less: no_decoys.idXML: no decoy hits, no q-values; decoys.idXML: 1");
  }

  TEST_F(IDEvaluationBaseTest, CountAxisLabelsAreDistinctWholeNumbers)
  {
    // Covers an empty window, counts so small that evenly spaced ticks could fall on fractions,
    // and one of four digits.
    for (const size_t targets : {0, 1, 7, 23, 1234})
    {
      SCOPED_TRACE(targets);
      std::vector<std::pair<double, bool>> hits;
      for (size_t i = 0; i < targets; ++i) hits.emplace_back(1e-6 * double(i + 1), false);
      // The decoy scores worse than the targets, whose largest score is 1234 x 0.000001 =
      // 0.001234. They all keep q = 0, and the curve reaches the full count.
      hits.emplace_back(1.0, true);
      IDEvaluationBase window;
      if (targets > 0) ASSERT_TRUE(window.loadFiles({writeIdXML("counts.idXML", hits)}));
      shownImage(window);

      const std::vector<QString> labels = countAxisLabels(window);
      ASSERT_GE(labels.size(), 2u);
      ASSERT_LE(labels.size(), 7u);
      std::vector<long> values;
      for (const QString& label : labels)
      {
        bool whole = false;
        // The conversion reports failure for texts such as "0.5", so a fractional tick label is
        // caught.
        values.push_back(label.toLong(&whole));
        EXPECT_TRUE(whole) << label.toStdString();
      }
      EXPECT_EQ(values.front(), 0);
      // The search looks for a neighbour pair in which the left value is greater than or equal to
      // the right one. Finding none means strictly rising labels; ticks rounded to 0, 0, 1, 1
      // would fail.
      EXPECT_TRUE(std::adjacent_find(values.begin(), values.end(), std::greater_equal<long>()) == values.end());
      // The top label has to reach the number of targets, or the end of the curve would have no
      // labelled count above it.
      EXPECT_GE(values.back(), long(targets));
    }
  }

  TEST_F(IDEvaluationBaseTest, AFailedLoadAddsNothing)
  {
    const String good = writeIdXML("good.idXML", {{0.001, false}});
    const String broken = (dir_ / "broken.idXML").string();
    // The temporary stream closes at the end of this statement, so the cut-off XML is on disk
    // before it is loaded.
    std::ofstream(broken) << "<IdXML><PeptideIdentification";
    IDEvaluationBase window;
    EXPECT_TRUE(window.loadFiles({}));
    // The readable file comes first on purpose: it loads before the failure is met, and its curve
    // must not remain when the call returns false.
    EXPECT_FALSE(window.loadFiles({good, (dir_ / "missing.idXML").string()}));
    EXPECT_FALSE(window.loadFiles({good, broken}));
    EXPECT_TRUE(window.getCurves().empty());
    // Loading the same file afterwards gives exactly one curve, so the two failed calls left
    // nothing behind.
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
    // The timer fires once the loop below is running. Closing the only open window ends the loop
    // with code 0. Passing the window as context drops the callback if the window is destroyed
    // first.
    QTimer::singleShot(50, &window, [&] { window.close(); });
    EXPECT_EQ(QApplication::exec(), 0);

    window.show();
    // Qt does not carry exceptions through its event loop, so the application object has to catch
    // this one and end the loop with code 1 instead.
    QTimer::singleShot(50, &window, [] {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "thrown in an event handler");
    });
    EXPECT_EQ(QApplication::exec(), 1);
    // The error ended the loop but did not close the window, which was shown again for this second
    // run.
    window.close();
  }
}
