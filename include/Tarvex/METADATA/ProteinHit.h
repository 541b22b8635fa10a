/*
 * Stores a protein candidate as a value object. Score, rank, sequence and coverage are set
 * separately, and none is recomputed when another changes.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A protein of a search run: accession, score and rank, sequence, description and coverage.
  class ProteinHit : public MetaInfoInterface
  {
  public:
    // Lies outside the percentage range, so 0 can still mean "computed, nothing covered". Filter
    // it out before averaging: 50 and -1 would give 24.5.
    static constexpr double COVERAGE_UNKNOWN = -1.0;

    ProteinHit() = default;
    // Coverage is not a parameter and stays COVERAGE_UNKNOWN until setCoverage() is called.
    ProteinHit(double score, unsigned int rank, const String& accession, const String& sequence = "")
        : score_(score), rank_(rank), accession_(accession), sequence_(sequence) {}

    double getScore() const { return score_; }
    void setScore(double score) { score_ = score; }
    unsigned int getRank() const { return rank_; }
    void setRank(unsigned int rank) { rank_ = rank; }
    const String& getAccession() const { return accession_; }
    void setAccession(const String& accession) { accession_ = accession; }
    const String& getSequence() const { return sequence_; }
    // A coverage computed for the former sequence stays in place, so set it anew after replacing
    // the sequence.
    void setSequence(const String& sequence) { sequence_ = sequence; }
    const String& getDescription() const { return description_; }
    void setDescription(const String& description) { description_ = description; }
    /// Percentage of the sequence covered by peptides; COVERAGE_UNKNOWN when not computed.
    double getCoverage() const { return coverage_; }
    void setCoverage(double coverage) { coverage_ = coverage; }

    bool operator==(const ProteinHit& other) const = default;

  private:
    double score_ = 0.0;
    unsigned int rank_ = 0;
    String accession_;
    String sequence_;
    String description_;
    double coverage_ = COVERAGE_UNKNOWN;
  };
}
