#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModelParameters.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/CHEMISTRY/AASequence.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

namespace Tarvex
{
  /// Training of the Quenar fragmentation model: matches every ion predicted for an identified
  /// spectrum to its strongest peak within the tolerance and adds the matched intensities,
  /// relative to their mean over the predicted ions and weighted by each pathway's share, to
  /// the running sums of the tables. It refers to the parameters and tables it was made with,
  /// which must outlive it.
  class QuenarTrainer
  {
  public:
    QuenarTrainer(const QuenarModelParameters& parameters, QuenarModelTables& tables);

    /// Learns from one identified spectrum of `sequence` at precursor charge `charge`. Returns
    /// false, learning nothing, for a sequence of fewer than 2 or more than
    /// "visible_model_depth" residues, a charge of 0, or a spectrum without a peak at any of
    /// the predicted ions. When it learns, `usable` (if given) receives the spectrum's
    /// finite peaks of positive intensity, sorted by m/z.
    bool train(const MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
               MSSpectrum<RichPeak1D>* usable = nullptr);

  private:
    const QuenarModelParameters& parameters_;
    QuenarModelTables& tables_;
  };
}
