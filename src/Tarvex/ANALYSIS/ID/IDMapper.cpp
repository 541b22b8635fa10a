/*
 * Decides whether a peptide identification and a spectrum lie close enough to belong together, and
 * counts identifications that cannot be placed. updateMembers_ copies the tolerances from the
 * parameters into the members isMatch_ reads; the setters therefore go through setParameters with
 * a changed copy instead of writing the members.
 */
#include <Tarvex/ANALYSIS/ID/IDMapper.h>

#include <Tarvex/CONCEPT/LogStream.h>

#include <cmath>

namespace Tarvex
{
  IDMapper::IDMapper() : DefaultParamHandler("IDMapper")
  {
    defaults_.setValue("rt_tolerance", 5.0, "Largest retention-time distance (s) between an identification and its spectrum.");
    defaults_.setMinFloat("rt_tolerance", 0.0);
    defaults_.setValue("mz_tolerance", 20.0, "Largest distance between the precursor m/z of an identification and of its spectrum.");
    defaults_.setMinFloat("mz_tolerance", 0.0);
    defaults_.setValue("mz_measure", "ppm", "Unit of 'mz_tolerance'.");
    defaults_.setValidStrings("mz_measure", {"ppm", "Da"});
    defaultsToParam_();
  }

  void IDMapper::updateMembers_()
  {
    rt_tolerance_ = param_.getValue("rt_tolerance");
    mz_tolerance_ = param_.getValue("mz_tolerance");
    ppm_ = param_.getValue("mz_measure").toString() == "ppm";
  }

  void IDMapper::setRTTolerance(double tolerance)
  {
    Param changed(param_);
    changed.setValue("rt_tolerance", tolerance);
    setParameters(changed);
  }

  void IDMapper::setMZTolerance(double tolerance)
  {
    Param changed(param_);
    changed.setValue("mz_tolerance", tolerance);
    setParameters(changed);
  }

  // Identifications without hits are passed over, as they have nothing to map, but they still
  // count in the total of the message.
  size_t IDMapper::checkHits_(const std::vector<PeptideIdentification>& ids) const
  {
    size_t unplaceable = 0;
    for (const PeptideIdentification& id : ids)
    {
      if (id.getHits().empty()) continue;
      const bool rt_usable = id.hasRT() && std::isfinite(id.getRT());
      const bool mz_usable = id.hasMZ() && std::isfinite(id.getMZ());
      if (!rt_usable || !mz_usable) ++unplaceable;
    }
    if (unplaceable > 0)
    {
      Log_warn << unplaceable << " of " << ids.size()
               << " peptide identifications with hits lack a retention time or precursor m/z and cannot be mapped to a spectrum."
               << std::endl;
    }
    return unplaceable;
  }

  bool IDMapper::isMatch_(double rt_distance, double id_mz, double spectrum_mz) const
  {
    // Needed first: a comparison with NaN is false, so a NaN distance would slip past the
    // retention-time test below.
    if (!std::isfinite(rt_distance) || !std::isfinite(id_mz) || !std::isfinite(spectrum_mz)) return false;
    if (std::fabs(rt_distance) > rt_tolerance_) return false;
    // The ppm tolerance scales with the spectrum's m/z: 20 ppm at m/z 500 allow 0.01.
    const double allowed = ppm_ ? mz_tolerance_ * 1e-6 * std::fabs(spectrum_mz) : mz_tolerance_;
    return std::fabs(id_mz - spectrum_mz) <= allowed;
  }
}
