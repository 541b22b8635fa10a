#pragma once

#include <Tarvex/METADATA/PeptideIdentification.h>

#include <vector>

namespace Tarvex
{
  /// The best hit of one identification after target-decoy competition, with its q-value.
  struct TargetDecoyMatch
  {
    size_t identification = 0; ///< index in the list given to TargetDecoyQValues::compute
    size_t hit = 0;            ///< index of the hit in that identification
    double score = 0.0;
    bool decoy = false;
    double q_value = 1.0;
  };

  /// q-values of peptide-spectrum matches by target-decoy competition.
  ///
  /// A hit is a decoy by PeptideHit::isDecoy: its meta value "target_decoy" is "decoy";
  /// without that meta value, it has peptide evidences and every one names a protein accession
  /// that starts with "DECOY_" (a peptide also found in a target protein stays a target).
  /// Every other hit is a target. So searches against a database whose decoy proteins carry the prefix mark their
  /// decoys through the evidences, and files of other tools through "target_decoy".
  ///
  /// Competition: of each identification only its best hit counts (by the identification's
  /// score direction); among equally good best hits a decoy wins, which keeps the estimate on
  /// the safe side. Hits whose score is not a number do not take part.
  ///
  /// With all matches ordered best first, the false discovery rate at a match is D / T, the
  /// numbers of decoy and target matches at least as good as it (ties count together), and 1
  /// where T is 0; the q-value is the smallest rate at that match or any worse one, at most 1.
  class TargetDecoyQValues
  {
  public:
    static constexpr const char* DECOY_PREFIX = PeptideEvidence::DECOY_PREFIX;

    static bool isDecoy(const PeptideHit& hit);

    /// The matches of one file, in the order of its identifications. Throws
    /// Exception::InvalidValue when identifications with hits disagree on the score direction.
    static std::vector<TargetDecoyMatch> compute(const std::vector<PeptideIdentification>& identifications);

    /// One point per distinct q-value of the target matches, ascending: the q-value and the
    /// number of target matches whose q-value is at most that.
    static std::vector<std::pair<double, size_t>> targetCounts(const std::vector<TargetDecoyMatch>& matches);
  };
}
