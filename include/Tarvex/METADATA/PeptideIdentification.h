#pragma once

#include <Tarvex/METADATA/PeptideHit.h>

namespace Tarvex
{
  /// The identification result of one spectrum: its candidate hits, the spectrum's retention
  /// time and precursor m/z (each with an explicit "is set" state), the identifier of the
  /// search run (a ProteinIdentification) it belongs to, the score type and its direction, and
  /// meta values ("spectrum_reference": the native ID of the spectrum).
  class PeptideIdentification : public MetaInfoInterface
  {
  public:
    const std::vector<PeptideHit>& getHits() const { return hits_; }
    std::vector<PeptideHit>& getHits() { return hits_; }
    void setHits(const std::vector<PeptideHit>& hits) { hits_ = hits; }
    void insertHit(const PeptideHit& hit) { hits_.push_back(hit); }

    bool hasRT() const { return has_rt_; }
    /// The retention time in seconds; 0 when none is set (see hasRT()).
    double getRT() const { return has_rt_ ? rt_ : 0.0; }
    void setRT(double rt)
    {
      rt_ = rt;
      has_rt_ = true;
    }
    void clearRT() { has_rt_ = false; rt_ = 0.0; }

    bool hasMZ() const { return has_mz_; }
    /// The precursor m/z; 0 when none is set (see hasMZ()).
    double getMZ() const { return has_mz_ ? mz_ : 0.0; }
    void setMZ(double mz)
    {
      mz_ = mz;
      has_mz_ = true;
    }
    void clearMZ() { has_mz_ = false; mz_ = 0.0; }

    /// Links the identification to the ProteinIdentification of the same identifier.
    const String& getIdentifier() const { return identifier_; }
    void setIdentifier(const String& identifier) { identifier_ = identifier; }
    const String& getScoreType() const { return score_type_; }
    void setScoreType(const String& type) { score_type_ = type; }
    bool isHigherScoreBetter() const { return higher_score_better_; }
    void setHigherScoreBetter(bool value) { higher_score_better_ = value; }
    double getSignificanceThreshold() const { return significance_threshold_; }
    void setSignificanceThreshold(double value) { significance_threshold_ = value; }

    /// True when nothing at all is set: no hits, RT, m/z, identifier, score type or meta values.
    bool empty() const;

    /// Orders the hits best first by the score direction (stable for equal scores).
    void sort();
    /// Sorts, then ranks the hits 1, 2, ...; hits of equal score share a rank.
    void assignRanks();

    bool operator==(const PeptideIdentification& other) const = default;

  private:
    std::vector<PeptideHit> hits_;
    double rt_ = 0.0;
    double mz_ = 0.0;
    bool has_rt_ = false;
    bool has_mz_ = false;
    String identifier_;
    String score_type_;
    bool higher_score_better_ = true;
    double significance_threshold_ = 0.0;
  };
}
