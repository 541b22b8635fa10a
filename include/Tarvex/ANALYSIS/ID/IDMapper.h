#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <vector>

namespace Tarvex
{
  /// The tests by which peptide identifications are attached to spectra: a retention-time
  /// tolerance and a precursor m/z tolerance (in ppm or Da).
  ///
  /// Parameters: "rt_tolerance" (seconds, 5), "mz_tolerance" (20), "mz_measure" ("ppm" or "Da").
  class IDMapper : public DefaultParamHandler
  {
  public:
    IDMapper();

    double getRTTolerance() const { return rt_tolerance_; }
    void setRTTolerance(double tolerance);
    double getMZTolerance() const { return mz_tolerance_; }
    void setMZTolerance(double tolerance);
    bool isPPM() const { return ppm_; }

    /// Counts the identifications that carry hits but lack a retention time or a precursor
    /// m/z, which no spectrum can take; warns once when there are any.
    size_t checkHits_(const std::vector<PeptideIdentification>& ids) const;

    /// Whether an identification at `rt_distance` seconds from a spectrum, with precursor m/z
    /// `id_mz`, belongs to the spectrum whose precursor m/z is `spectrum_mz`: the distance lies
    /// within the RT tolerance and the two m/z within the m/z tolerance (relative to
    /// `spectrum_mz` for ppm). Non-finite values never match.
    bool isMatch_(double rt_distance, double id_mz, double spectrum_mz) const;

  protected:
    void updateMembers_() override;

  private:
    double rt_tolerance_ = 5.0;
    double mz_tolerance_ = 20.0;
    bool ppm_ = true;
  };
}
