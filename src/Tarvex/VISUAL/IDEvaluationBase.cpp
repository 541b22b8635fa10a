#include <Tarvex/VISUAL/IDEvaluationBase.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/IdXMLFile.h>

#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineSeries>
#include <QMenuBar>
#include <QStatusBar>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    /// The curve as steps from q = 0 to `q_max`: the count rises at each q-value where matches
    /// reach it.
    QList<QPointF> stepPoints(const IDEvaluationBase::Curve& curve, double q_max)
    {
      QList<QPointF> points;
      double count = 0.0;
      points.append(QPointF(0.0, 0.0));
      for (const auto& [q_value, total] : curve.counts)
      {
        if (q_value > q_max) break;
        // Two points at the same q-value draw the vertical step. Pairs (0.01, 5) and (0.03, 8)
        // with q_max 0.02 give (0, 0), (0.01, 0), (0.01, 5), (0.02, 5).
        points.append(QPointF(q_value, count));
        count = double(total);
        points.append(QPointF(q_value, count));
      }
      points.append(QPointF(q_max, count));
      return points;
    }

    QString shownName(const IDEvaluationBase::Curve& curve) { return QFileInfo(curve.file.toQString()).fileName(); }

    bool holdsDecoyHit(const std::vector<PeptideIdentification>& identifications)
    {
      return std::any_of(identifications.begin(), identifications.end(), [](const PeptideIdentification& id) {
        return std::any_of(id.getHits().begin(), id.getHits().end(), TargetDecoyQValues::isDecoy);
      });
    }

    /// The top of the count axis and its number of ticks, so that every tick is a distinct whole
    /// number: steps of 1, 2 or 5 times a power of ten, at most five of them above 0, and a little
    /// room above `highest`.
    std::pair<double, int> wholeNumberTicks(size_t highest)
    {
      const double top = std::max(1.0, double(highest) * 1.05);
      // The first of 1, 2, 5, 10, 20, 50, ... that reaches `top` in five steps.
      double step = 1.0;
      for (double decade = 1.0; step * 5.0 < top; decade *= 10.0)
      {
        for (double factor : {1.0, 2.0, 5.0})
        {
          if (step * 5.0 < top) step = factor * decade;
        }
      }
      const double steps = std::ceil(top / step);
      return {steps * step, int(steps) + 1};
    }

    QString statusText(const std::vector<IDEvaluationBase::Curve>& curves)
    {
      if (curves.empty()) return "No identification files loaded";
      QStringList counts;
      for (const IDEvaluationBase::Curve& curve : curves)
      {
        counts << shownName(curve) + ": " +
                      (curve.q_values_defined ? QString::number(IDEvaluationBase::countAt(curve, 0.01))
                                              : QString("no decoy hits, no q-values"));
      }
      return "Target PSMs at q-value 0.01 or less: " + counts.join("; ");
    }
  }

  IDEvaluationBase::IDEvaluationBase(QWidget* parent) : QMainWindow(parent), DefaultParamHandler("IDEvaluationBase")
  {
    defaults_.setValue("q_value_max", 0.2, "the right end of the q-value axis");
    // A lower limit above zero keeps the q-value axis from collapsing to an empty range.
    defaults_.setMinFloat("q_value_max", 1e-6);
    defaults_.setMaxFloat("q_value_max", 1.0);
    defaultsToParam_();

    setWindowTitle("Identifications against q-value");
    chart_ = new QChart();
    chart_->setTitle("target PSMs against q-value (target-decoy competition)");
    q_axis_ = new QValueAxis();
    q_axis_->setTitleText("q-value");
    q_axis_->setLabelFormat("%.3g");
    count_axis_ = new QValueAxis();
    count_axis_->setTitleText("#PSM");
    count_axis_->setLabelFormat("%d");
    // The chart takes over the axes, the view takes over the chart and the window owns the view,
    // so nothing is deleted by hand.
    chart_->addAxis(q_axis_, Qt::AlignBottom);
    chart_->addAxis(count_axis_, Qt::AlignLeft);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    setCentralWidget(view_);
    createMenus_();
    resize(800, 600);
    replot_();
  }

  IDEvaluationBase::~IDEvaluationBase() = default;

  void IDEvaluationBase::updateMembers_()
  {
    q_value_max_ = param_.getValue("q_value_max");
    // There is no chart yet when the constructor fills the parameters; its own replot_ call at the
    // end draws the first picture.
    if (chart_ != nullptr) replot_();
  }

  // Colours repeat after the eighth curve: index 8 gets the colour of index 0.
  QColor IDEvaluationBase::curveColor(size_t index)
  {
    static const QColor palette[] = {QColor(0, 92, 230),   QColor(230, 46, 0),  QColor(0, 153, 51),
                                     QColor(153, 0, 204),  QColor(204, 143, 0), QColor(0, 163, 184),
                                     QColor(204, 0, 112),  QColor(97, 97, 97)};
    return palette[index % (sizeof(palette) / sizeof(palette[0]))];
  }

  // The total of the last pair at or below q_value, or 0 if there is none: with (0.01, 5) and
  // (0.03, 8), a q_value of 0.02 gives 5.
  size_t IDEvaluationBase::countAt(const Curve& curve, double q_value)
  {
    size_t count = 0;
    for (const auto& [q, total] : curve.counts)
    {
      if (q > q_value) break;
      count = total;
    }
    return count;
  }

  IDEvaluationBase::Curve IDEvaluationBase::loadCurve_(const String& file)
  {
    std::vector<ProteinIdentification> proteins;
    std::vector<PeptideIdentification> peptides;
    IdXMLFile().load(file, proteins, peptides);
    Curve curve;
    curve.file = file;
    curve.q_values_defined = holdsDecoyHit(peptides);
    const std::vector<TargetDecoyMatch> matches = TargetDecoyQValues::compute(peptides);
    for (const TargetDecoyMatch& match : matches) (match.decoy ? curve.decoys : curve.targets) += 1;
    if (curve.q_values_defined) curve.counts = TargetDecoyQValues::targetCounts(matches);
    return curve;
  }

  bool IDEvaluationBase::loadFiles(const StringList& files)
  {
    std::vector<Curve> loaded;
    for (const String& file : files)
    {
      try
      {
        loaded.push_back(loadCurve_(file));
      }
      catch (const Exception::BaseException& e)
      {
        Log_error << "Error: cannot evaluate '" << file << "': " << e.what() << std::endl;
        return false;
      }
    }
    for (const Curve& curve : loaded)
    {
      if (curve.q_values_defined) continue;
      Log_warn << "Warning: '" << curve.file << "' holds no decoy hit, so its q-values are undefined; it gets no curve."
               << std::endl;
    }
    curves_.insert(curves_.end(), loaded.begin(), loaded.end());
    replot_();
    return true;
  }

  void IDEvaluationBase::createMenus_()
  {
    QMenu* file_menu = menuBar()->addMenu("&File");
    file_menu->addAction("&Open idXML files...", QKeySequence::Open, this, [this] { openFilesDialog_(); });
    file_menu->addAction("&Save plot as image...", QKeySequence::Save, this, [this] { saveImageDialog_(); });
    file_menu->addSeparator();
    file_menu->addAction("&Close", QKeySequence::Close, this, [this] { close(); });
  }

  void IDEvaluationBase::openFilesDialog_()
  {
    const QStringList chosen = QFileDialog::getOpenFileNames(this, "Open idXML files", QString(), "idXML files (*.idXML)");
    StringList files;
    for (const QString& path : chosen) files.push_back(String(path));
    // A cancelled dialog gives an empty list, which loadFiles accepts, so no failure is reported.
    if (!loadFiles(files)) statusBar()->showMessage("Loading failed; the reason is on the console.");
  }

  void IDEvaluationBase::saveImageDialog_()
  {
    const QString path = QFileDialog::getSaveFileName(this, "Save plot", "q-values.png", "Images (*.png *.jpg *.bmp)");
    if (path.isEmpty()) return;
    // Saves the view as it appears at its current size; Qt picks the image format from the file
    // suffix.
    if (!view_->grab().save(path)) statusBar()->showMessage("The image could not be written to " + path);
  }

  void IDEvaluationBase::replot_()
  {
    chart_->removeAllSeries();
    q_axis_->setRange(0.0, q_value_max_);
    size_t highest = 0;
    for (const Curve& curve : curves_) highest = std::max(highest, countAt(curve, q_value_max_));
    const auto [count_top, count_ticks] = wholeNumberTicks(highest);
    count_axis_->setRange(0.0, count_top);
    count_axis_->setTickCount(count_ticks);

    bool any_drawn = false;
    for (size_t i = 0; i < curves_.size(); ++i)
    {
      if (!curves_[i].q_values_defined) continue;
      auto* series = new QLineSeries();
      series->setName(shownName(curves_[i]));
      series->append(stepPoints(curves_[i], q_value_max_));
      series->setPen(QPen(curveColor(i), 3.0));
      chart_->addSeries(series);
      series->attachAxis(q_axis_);
      series->attachAxis(count_axis_);
      any_drawn = true;
    }
    chart_->legend()->setVisible(any_drawn);
    statusBar()->showMessage(statusText(curves_));
  }
}
