#pragma once

#include <Tarvex/CHEMISTRY/AASequence.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>
#include <Tarvex/METADATA/PeptideEvidence.h>

#include <vector>

namespace Tarvex
{
  /// One candidate peptide of a spectrum: its sequence, charge, score and rank, the proteins it
  /// occurs in, and meta values (further scores, "calcMZ", ...).
  class PeptideHit : public MetaInfoInterface
  {
  public:
    /// Largest magnitude of a charge that identification files hold: readers refuse hits of
    /// charges beyond -MAX_CHARGE to MAX_CHARGE, writers do not write them.
    static constexpr int MAX_CHARGE = 100;

    PeptideHit() = default;
    // Rank comes before charge, and both accept an int, so swapping them compiles: (0.9, 2, 1,
    // seq) means rank 2, charge 1. Evidences start empty.
    PeptideHit(double score, unsigned int rank, int charge, const AASequence& sequence)
        : score_(score), rank_(rank), charge_(charge), sequence_(sequence) {}

    double getScore() const { return score_; }
    void setScore(double score) { score_ = score; }
    /// 1 for the best hit; 0 when unranked.
    unsigned int getRank() const { return rank_; }
    void setRank(unsigned int rank) { rank_ = rank; }
    int getCharge() const { return charge_; }
    void setCharge(int charge) { charge_ = charge; }
    const AASequence& getSequence() const { return sequence_; }
    void setSequence(const AASequence& sequence) { sequence_ = sequence; }

    const std::vector<PeptideEvidence>& getPeptideEvidences() const { return evidences_; }
    std::vector<PeptideEvidence>& getPeptideEvidences() { return evidences_; }
    void setPeptideEvidences(const std::vector<PeptideEvidence>& evidences) { evidences_ = evidences; }
    // Appends without looking for duplicates; adding the same evidence twice keeps both.
    void addPeptideEvidence(const PeptideEvidence& evidence) { evidences_.push_back(evidence); }

    /// Whether the hit is a decoy: its meta value "target_decoy" is "decoy"; without that
    /// value, it has evidences and every one names a protein whose accession starts with
    /// PeptideEvidence::DECOY_PREFIX (a peptide also found in a target protein is a target).
    bool isDecoy() const;

    bool operator==(const PeptideHit& other) const = default;

  private:
    double score_ = 0.0;
    unsigned int rank_ = 0;
    int charge_ = 0;
    AASequence sequence_;
    std::vector<PeptideEvidence> evidences_;
  };
}
