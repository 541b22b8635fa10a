#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// Where a peptide occurs in a protein: the protein's accession, the first and last position
  /// (0-based, inclusive) and the residues around it.
  class PeptideEvidence
  {
  public:
    static constexpr int UNKNOWN_POSITION = -1;
    static constexpr char UNKNOWN_AA = 'X';
    /// The peptide starts / ends the protein.
    static constexpr char N_TERMINAL_AA = '[';
    static constexpr char C_TERMINAL_AA = ']';
    /// Accessions of decoy proteins start with this text.
    static constexpr const char* DECOY_PREFIX = "DECOY_";

    PeptideEvidence() = default;
    PeptideEvidence(const String& accession, int start = UNKNOWN_POSITION, int end = UNKNOWN_POSITION,
                    char aa_before = UNKNOWN_AA, char aa_after = UNKNOWN_AA)
        : accession_(accession), start_(start), end_(end), aa_before_(aa_before), aa_after_(aa_after) {}

    const String& getProteinAccession() const { return accession_; }
    void setProteinAccession(const String& accession) { accession_ = accession; }
    int getStart() const { return start_; }
    void setStart(int start) { start_ = start; }
    int getEnd() const { return end_; }
    void setEnd(int end) { end_ = end; }
    char getAABefore() const { return aa_before_; }
    void setAABefore(char aa) { aa_before_ = aa; }
    char getAAAfter() const { return aa_after_; }
    void setAAAfter(char aa) { aa_after_ = aa; }

    bool operator==(const PeptideEvidence& other) const = default;

  private:
    String accession_;
    int start_ = UNKNOWN_POSITION;
    int end_ = UNKNOWN_POSITION;
    char aa_before_ = UNKNOWN_AA;
    char aa_after_ = UNKNOWN_AA;
  };
}
