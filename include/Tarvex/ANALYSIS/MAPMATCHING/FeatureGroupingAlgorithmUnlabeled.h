#pragma once

#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithm.h>

#include <concepts>
#include <memory>
#include <utility>

namespace Tarvex
{
  /// What the unlabeled grouping needs of a pair finder: parameters (read and set) and a run
  /// over a list of two consensus maps into a result map. The run is expected to put every
  /// pair it finds into one result consensus feature holding the handles of both partners, as
  /// they are (map index and unique id); it may also copy the unpaired elements, or leave them
  /// out.
  template <typename T>
  concept ConsensusPairFinder = std::copy_constructible<T> &&
      requires(T& finder, const T& const_finder, const Param& param, std::vector<ConsensusMap>& maps,
               ConsensusMap& result) {
        finder.setParameters(param);
        { const_finder.getParameters() } -> std::convertible_to<Param>;
        finder.run(maps, result);
      };

  /// Groups the features of several maps by their coordinates, through a pair finder.
  ///
  /// Every input becomes a consensus map of one-handle features (MapConversion, map index =
  /// position in the list). Input 0 is the first reference; each further input is paired with
  /// the reference, and the result, with the groups the pair finder left out added back
  /// unchanged (and any handle it dropped from a group put back beside the rest of that
  /// group), is the next reference. So every element ends up in exactly one group. The
  /// groups lie at the means of their handles' RT, m/z and intensity, with the charge they share
  /// (else 0) and fresh unique ids; meta values and qualities are those of the pair finder's
  /// result (or of the element, for one that stayed alone).
  ///
  /// The parameters are the pair finder's: the defaults are its parameters when it is set, and
  /// setParameters() hands them on to it. A pair finder whose result holds a handle that is not
  /// one of its inputs', or one handle twice, throws Exception::Postcondition.
  class FeatureGroupingAlgorithmUnlabeled : public FeatureGroupingAlgorithm
  {
  public:
    /// A pair finder behind a uniform face; see ConsensusPairFinder.
    class PairFinder
    {
    public:
      virtual ~PairFinder() = default;
      virtual std::unique_ptr<PairFinder> clone() const = 0;
      virtual Param getParameters() const = 0;
      virtual void setParameters(const Param& param) = 0;
      virtual void run(std::vector<ConsensusMap>& maps, ConsensusMap& result) = 0;
    };

    /// Puts any ConsensusPairFinder behind the PairFinder face (the object is copied).
    template <ConsensusPairFinder T>
    static std::unique_ptr<PairFinder> wrap(T finder)
    {
      return std::make_unique<Model<T>>(std::move(finder));
    }

    /// Pairs through a StablePairFinder with its default parameters.
    FeatureGroupingAlgorithmUnlabeled();
    /// Without a pair finder (null): grouping of two or more maps throws
    /// Exception::MissingInformation until one is set.
    explicit FeatureGroupingAlgorithmUnlabeled(std::unique_ptr<PairFinder> finder);
    template <ConsensusPairFinder T>
    explicit FeatureGroupingAlgorithmUnlabeled(T finder) : FeatureGroupingAlgorithmUnlabeled(wrap(std::move(finder)))
    {
    }
    FeatureGroupingAlgorithmUnlabeled(const FeatureGroupingAlgorithmUnlabeled& other);
    FeatureGroupingAlgorithmUnlabeled& operator=(const FeatureGroupingAlgorithmUnlabeled& other);
    ~FeatureGroupingAlgorithmUnlabeled() override;

    /// A new algorithm with default parameters; the caller deletes it.
    static FeatureGroupingAlgorithm* create();
    static String getProductName() { return "FeatureGroupingAlgorithmUnlabeled"; }

    /// Takes `finder` and its parameters as the new defaults and parameters.
    void setPairFinder(std::unique_ptr<PairFinder> finder);
    bool hasPairFinder() const { return finder_ != nullptr; }

    void groupFeatureMaps(const std::vector<FeatureMap>& maps, ConsensusMap& out) override;
    void groupConsensusMaps(const std::vector<ConsensusMap>& maps, ConsensusMap& out) override;

  protected:
    void updateMembers_() override;

  private:
    template <typename T>
    class Model : public PairFinder
    {
    public:
      explicit Model(T finder) : finder_(std::move(finder)) {}
      std::unique_ptr<PairFinder> clone() const override { return std::make_unique<Model>(finder_); }
      Param getParameters() const override { return finder_.getParameters(); }
      void setParameters(const Param& param) override { finder_.setParameters(param); }
      void run(std::vector<ConsensusMap>& maps, ConsensusMap& result) override { finder_.run(maps, result); }

    private:
      T finder_;
    };

    /// Pairs `next` with `reference` and makes the union the new reference.
    void pairWithReference_(ConsensusMap& reference, ConsensusMap next) const;
    /// Groups consensus maps whose elements are already checked and converted.
    void groupConverted_(std::vector<ConsensusMap> converted, ConsensusMap& out) const;

    std::unique_ptr<PairFinder> finder_;
  };
}
