#pragma once

#include <Tarvex/ANALYSIS/ID/TargetDecoyQValues.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>

#include <QColor>
#include <QMainWindow>

class QChart;
class QChartView;
class QValueAxis;

namespace Tarvex
{
  /// A window that plots, for idXML files, the number of target peptide-spectrum matches
  /// against the q-value (TargetDecoyQValues), one curve per file. A file without any decoy hit
  /// has no q-values (nothing estimates its false matches): it is named in a warning and in the
  /// status bar and gets no curve. The status bar gives each file's count at q-value 0.01.
  ///
  /// Parameters: "q_value_max", the right end of the q-value axis.
  class IDEvaluationBase : public QMainWindow, public DefaultParamHandler
  {
  public:
    /// One loaded file: its path, the number of target and decoy matches, and its curve.
    struct Curve
    {
      String file;
      size_t targets = 0;
      size_t decoys = 0;
      /// False when no hit of the file, at any rank, is a decoy; `counts` is empty then.
      bool q_values_defined = false;
      /// TargetDecoyQValues::targetCounts of the file.
      std::vector<std::pair<double, size_t>> counts;
    };

    explicit IDEvaluationBase(QWidget* parent = nullptr);
    ~IDEvaluationBase() override;

    /// Adds a curve for each file. A file that cannot be read or ranked is reported on
    /// Log_error with its path and the reason, and nothing of the call is added then (false).
    /// A file without decoy hits is added without q-values, with a warning on Log_warn.
    /// An empty list adds nothing and succeeds.
    bool loadFiles(const StringList& files);

    const std::vector<Curve>& getCurves() const { return curves_; }
    /// The pen colour of the curve at `index`.
    static QColor curveColor(size_t index);
    /// The number of target matches of a curve with a q-value at most `q_value`.
    static size_t countAt(const Curve& curve, double q_value);

  protected:
    void updateMembers_() override;

  private:
    static Curve loadCurve_(const String& file);
    void createMenus_();
    void openFilesDialog_();
    void saveImageDialog_();
    void replot_();

    std::vector<Curve> curves_;
    double q_value_max_ = 0.2;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* q_axis_ = nullptr;
    QValueAxis* count_axis_ = nullptr;
  };
}
