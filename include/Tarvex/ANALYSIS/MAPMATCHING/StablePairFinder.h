#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

#include <vector>

namespace Tarvex
{
  /// Pairs the elements of two consensus maps that are each other's clear nearest neighbour.
  ///
  /// Distance of an element a of the first map and b of the second, per dimension (RT, and
  /// the m/z slot, which holds the drift value in IMS maps):
  ///   difference   dRT = |RT(a) - RT(b)|;  dMZ = |MZ(a) - MZ(b)|, or with "distance_MZ:unit"
  ///                "ppm" that difference in millionths of the mean magnitude of the two
  ///   limit        a difference above "max_difference" (or not a number) never pairs
  ///   normalised   n = difference / "max_difference" in [0, 1] (0 when the maximum is 0)
  ///   distance     d = weight_RT * n_RT^exponent_RT + weight_MZ * n_MZ^exponent_MZ
  ///
  /// a and b form a pair when b is the nearest element of the second map to a, a the nearest
  /// of the first map to b, and the second-nearest candidate of each side is farther than
  /// "second_nearest_gap" times d (the gap rule; a side without a second candidate passes).
  /// Since the gap is at least 1, two candidates at the same distance never pair.
  ///
  /// Quality of a pair, in [0, 1]: closeness * distinctness, where closeness = 1 - d / (weight_RT
  /// + weight_MZ) (1 when both weights are 0) and distinctness = 1 - d / d2, d2 the nearer of
  /// the two second-nearest distances (1 without any). Both are 1 for a pair at one position
  /// without rivals, and fall to 0 as the pair nears the limits or a rival nears the partner.
  ///
  /// Result, in a deterministic order: for each element of the first map in map order its pair
  /// or, when unpaired, its singleton; then the unpaired elements of the second map in map
  /// order. A pair is a new consensus feature (fresh unique id) at the mean RT, m/z and
  /// intensity of the two, with the handles of both, the meta values of both (those of the
  /// first map's element win on equal keys), the charge of the first and the pair's quality.
  /// A singleton is a copy of its element with quality 0. The result describes the input files
  /// of both maps (the first map's description wins on an equal map index).
  class StablePairFinder : public DefaultParamHandler
  {
  public:
    StablePairFinder();

    /// Pairs the elements of `input_maps[0]` and `input_maps[1]` into `result_map` (replaced).
    /// Throws Exception::IllegalArgument unless exactly two maps are given.
    void run(const std::vector<ConsensusMap>& input_maps, ConsensusMap& result_map) const;

    /// The distance above; +infinity when a difference exceeds its limit or is not a number.
    double distance(const BaseFeature& left, const BaseFeature& right) const;

  protected:
    void updateMembers_() override;

  private:
    struct Dimension
    {
      double max_difference = 0.0;
      double exponent = 1.0;
      double weight = 1.0;
      /// weight * (difference / max_difference)^exponent; +infinity past the limit.
      double term(double difference) const;
    };

    Dimension rt_;
    Dimension mz_;
    bool mz_in_ppm_ = false;
    double second_nearest_gap_ = 2.0;
  };
}
