/*
 * Predicts library spectra from a model for the first hit of each usable identification.
 * synthesizeLibrary filters the hits, reports those it has to refuse through a callback, and calls
 * addPrediction for each charge to predict. addPrediction appends one spectrum to the shared
 * library, whose current size supplies the native ID.
 */
#include "FragPredictorSynthAlgorithm.h"

#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>
#include <Tarvex/FORMAT/MSPFile.h>

#include <algorithm>

namespace Tarvex::FragPredictorSynthAlgorithm
{
  namespace
  {
    void addPrediction(const QuenarModel& model, const PeptideIdentification& id, int charge, bool set_hit_charge,
                       RichPeakMap& library)
    {
      RichPeakMap::SpectrumType spectrum;
      model.getSpectrum(spectrum, id.getHits().front().getSequence(), static_cast<unsigned int>(charge));
      // The identification is copied because one charge-0 hit can yield several spectra, each
      // needing its own charge. The caller's identification keeps charge 0.
      PeptideIdentification copy(id);
      if (set_hit_charge)
      {
        std::vector<PeptideHit> hits = copy.getHits();
        hits.front().setCharge(charge);
        copy.setHits(hits);
      }
      spectrum.getPeptideIdentifications().push_back(copy);
      // Has to be read before the push_back: the size is then the zero-based index of the new
      // spectrum, "index=0" for the first.
      spectrum.setNativeID("index=" + String(static_cast<unsigned long>(library.size())));
      library.push_back(std::move(spectrum));
    }
  }

  RichPeakMap synthesizeLibrary(const QuenarModel& model, const std::vector<std::vector<PeptideIdentification>>& id_lists,
                                int min_charge, int max_charge, const std::function<void(const String&)>& warn)
  {
    RichPeakMap library;
    for (const auto& ids : id_lists)
    {
      for (const PeptideIdentification& id : ids)
      {
        // Identifications without hits are passed over silently, unlike the refused hits below,
        // and front() needs at least one hit.
        if (id.getHits().empty()) continue;
        const PeptideHit& hit = id.getHits().front();
        // Charge 0 passes on purpose: it stands for an unknown charge and is expanded over the
        // charge range below.
        if (hit.getSequence().empty() || hit.getCharge() < 0 || hit.getCharge() > MSPFile::MAX_CHARGE)
        {
          warn("Warning: no spectrum for the hit '" + hit.getSequence().toString() + "' of charge " + String(hit.getCharge()) +
               ": it needs residues and a charge from 0 to " + String(MSPFile::MAX_CHARGE) + " (the charges of an MSP library).");
          continue;
        }
        if (!hit.getSequence().hasMass())
        {
          warn("Warning: no spectrum for the hit '" + hit.getSequence().toString() +
               "': it holds a residue without a mass (X), whose fragments have no m/z.");
          continue;
        }
        // The upper end is capped at what an MSP library holds. A charge-0 hit with a range of 2
        // to 4 gives three spectra, and only then is the charge written into the copied hit.
        for (int charge : synthesisCharges(hit.getCharge(), min_charge, std::min(max_charge, MSPFile::MAX_CHARGE)))
          addPrediction(model, id, charge, hit.getCharge() == 0, library);
      }
    }
    return library;
  }
}
