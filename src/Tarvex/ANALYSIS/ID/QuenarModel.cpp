/*
 * Ties a fragment intensity model together: its parameters, its tables and the spectra it was
 * trained on. Parameters are turned into settings_, and prediction and training work from
 * settings_ and tables_. Each spectrum the trainer accepts is kept, so that evaluate() can compare
 * it with the model's own prediction. Prediction, training, scoring and the file format themselves
 * are delegated to helper classes.
 */
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>

#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>
#include <Tarvex/ANALYSIS/ID/QuenarSpectrumCosine.h>
#include <Tarvex/ANALYSIS/ID/QuenarTrainer.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>

#include <algorithm>
#include <fstream>
#include <numeric>

namespace Tarvex
{
  QuenarModel::QuenarModel() : DefaultParamHandler("QuenarModel")
  {
    defaults_ = QuenarModelParameters::defaults();
    defaultsToParam_();
    init(true);
  }

  void QuenarModel::updateMembers_() { settings_ = QuenarModelParameters::fromParam(param_); }

  void QuenarModel::init(bool reset_training)
  {
    updateMembers_();
    if (!reset_training) return;
    // Tables and kept spectra are cleared together; otherwise evaluate() would score empty tables
    // against spectra they no longer reflect.
    tables_ = QuenarModelTables();
    evaluation_spectra_.clear();
  }

  double QuenarModel::protonMobility(const AASequence& sequence, unsigned int charge)
  {
    return QuenarPeptideSites(sequence).protonMobility(charge);
  }

  std::array<double, QuenarModel::NUMBER_OF_PATHWAYS> QuenarModel::pathwayShares(double mobility) const
  {
    return settings_.pathwayShares(mobility);
  }

  std::vector<std::pair<QuenarModel::FragmentIon, double>> QuenarModel::predictFragments(const AASequence& sequence,
                                                                                         unsigned int charge) const
  {
    return predictor_().predictFragments(sequence, charge);
  }

  void QuenarModel::getSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    predictor_().spectrum(spectrum, sequence, charge);
  }

  void QuenarModel::getUniformSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    predictor_().uniformSpectrum(spectrum, sequence, charge);
  }

  double QuenarModel::cosine(const MSSpectrum<RichPeak1D>& first, const MSSpectrum<RichPeak1D>& second, double tolerance)
  {
    return QuenarSpectrumCosine::cosine(first, second, tolerance);
  }

  bool QuenarModel::train(const MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge)
  {
    TrainedSpectrum kept{sequence, charge, MSSpectrum<RichPeak1D>()};
    // The trainer fills kept.spectrum through the pointer, and the entry is stored only on
    // success, so a rejected spectrum never enters the evaluation.
    if (!QuenarTrainer(settings_, tables_).train(spectrum, sequence, charge, &kept.spectrum)) return false;
    evaluation_spectra_.push_back(std::move(kept));
    return true;
  }

  QuenarModel::Evaluation QuenarModel::evaluate() const
  {
    Evaluation result;
    std::vector<double> cosines;
    const QuenarPredictor predictor = predictor_();
    for (const TrainedSpectrum& trained : evaluation_spectra_)
    {
      MSSpectrum<RichPeak1D> predicted;
      predictor.spectrum(predicted, trained.sequence, trained.charge);
      cosines.push_back(cosine(predicted, trained.spectrum, settings_.tolerance));
    }
    result.spectra = cosines.size();
    // Without kept spectra this avoids a division by zero, and mean and median stay as Evaluation
    // initialises them.
    if (!cosines.empty())
    {
      result.mean_cosine = std::accumulate(cosines.begin(), cosines.end(), 0.0) / cosines.size();
      std::sort(cosines.begin(), cosines.end());
      // The median needs the sorted order. Four cosines 0.2, 0.4, 0.6, 0.9 give middle 2 and the
      // average of 0.4 and 0.6, which is 0.5; five would give the element at index 2.
      const size_t middle = cosines.size() / 2;
      result.median_cosine = cosines.size() % 2 ? cosines[middle] : (cosines[middle - 1] + cosines[middle]) / 2.0;
    }
    Log_info << "Quenar model evaluation: " << result.spectra << " training spectra, mean cosine " << result.mean_cosine
             << ", median cosine " << result.median_cosine << std::endl;
    return result;
  }

  // The kept spectra do not count, so a trained model can equal one read from a file, which has
  // none.
  bool QuenarModel::operator==(const QuenarModel& other) const
  {
    return param_ == other.param_ && tables_ == other.tables_;
  }

  void QuenarModel::write(std::ostream& os) const { QuenarModelFile::write(os, param_, tables_); }

  void QuenarModel::writeToFile(const String& filename) const
  {
    // commit() comes last, so it is not reached when write() throws.
    AtomicOutputFile file(filename);
    write(file.stream());
    file.commit();
  }

  void QuenarModel::read(std::istream& is, const String& source_name)
  {
    // Parsing fills a separate model, so an exception leaves this one unchanged. The final move
    // also replaces the kept spectra with none, and evaluate() then reports zero spectra until
    // train() is called again.
    QuenarModel model;
    model.tables_ = QuenarModelFile::read(is, source_name, [&model](const Param& parameters) { model.setParameters(parameters); });
    *this = std::move(model);
  }

  void QuenarModel::readFromFile(const String& filename)
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    // Binary mode hands line ends to the parser untouched; it strips a carriage return itself.
    std::ifstream in(filename, std::ios::binary);
    if (!File::readable(filename) || !in)
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    read(in, filename);
  }
}
