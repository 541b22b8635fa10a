// FragPredictorSearch: identifies the MS2 spectra of an mzML file among the tryptic peptides of a
// peptide database with the Quenar fragmentation model and writes idXML.
#include "FragPredictorSearchAlgorithm.h"

#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CONCEPT/FirstFailure.h>
#include <Tarvex/CONCEPT/ParallelFor.h>
#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>

using namespace Tarvex;
using namespace Tarvex::FragPredictorSearchAlgorithm;

namespace
{
  // Set on the run and on each peptide identification, so that both carry the same identifier.
  constexpr const char* run_identifier = "Quenar_";
  /// Spectra whose candidates are asked for and held at once.
  constexpr size_t SPECTRA_PER_BLOCK = 64;
  /// Beyond any fragment a search meets.
  constexpr double MAX_FRAGMENT_MZ = 1e6;

  // Splits a comma-separated option into trimmed, non-empty texts: "57.021464@C, ,15.994915@M"
  // gives two. The option check, the model, the finder and the reported search parameters share
  // this function and so see the same list.
  StringList modificationTexts(const String& text)
  {
    StringList pieces;
    text.split(',', pieces);
    StringList texts;
    // Taken by value because trim changes the piece.
    for (String piece : pieces)
    {
      piece.trim();
      if (!piece.empty()) texts.push_back(piece);
    }
    return texts;
  }

  // Runs a search in stages: check the options, extract the spectra, load model and database,
  // search in blocks, assign E-values and write the identifications. The static option tables pair
  // each engine parameter with its command line option, and the same tables serve to restrict,
  // check and copy the values.
  class VELTFragPredictorSearch : public VELTBase
  {
  public:
    VELTFragPredictorSearch()
        : VELTBase("FragPredictorSearch", "performs a peptide/protein identification with the Quenar engine", true, false,
                   true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "input file in MzML format", true, false);
      setValidFormats_("in", makeStringList("mzML"), true);
      registerOutputFile_("out", "<file>", "", "output file in idXML format", true, false);
      setValidFormats_("out", makeStringList("idXML"), true);
      registerInputFile_("model_file", "<file", "", "the model file of the QuenarModel", true, false);
      registerInputFile_("peptide_db_file", "<file>", "",
                         "a file which should contain peptides in the format\n"
                         "DFPIANGER 1019.09 1\n"
                         "where the first column is the peptide, the second the m/z\n"
                         "the third the charge. As a alternative the sequence file\n"
                         "may contain only peptide sequences each in a separate line\n"
                         "repectively",
                         true, false);
      registerDoubleOption_("precursor_mass_tolerance", "<tol>", 2.0, "the precursor mass tolerance", false, false);
      registerDoubleOption_("peak_mass_tolerance", "<tol>", 1.0, "the peak mass tolerance", false, false);
      registerIntOption_("max_pre_candidates", "<int>", 200, "number of candidates that are used for precise scoring",
                         false, false);
      registerIntOption_("max_candidates", "<int>", 20, "number of candidates that are reported by Quenar", false, false);
      registerDoubleOption_("upper_mz", "<double>", 2000.0, "upper mz interval endpoint", false, false);
      registerDoubleOption_("lower_mz", "<double>", 200.0, "lower mz interval endpoint", false, false);
      registerStringOption_("fixed_modifications", "<mods>", "", "monoisotopic_mass@residues e.g.: 57.021464@C", false,
                            false);
      addEmptyLine_();

      registerVELTSubsection_("model", "Parameters of QuenarModel");
      registerDoubleOption_("model:charge_directed_threshold", "<double>", 0.3, "bla", false, false);
      registerDoubleOption_("model:charge_remote_threshold", "<double>", 0.2, "bla", false, false);
      registerDoubleOption_("model:charge_loss_factor", "<double>", 0.5, "bla", false, false);
      registerDoubleOption_("model:min_y_ion_intensity", "<double>", 0.2, "", false, false);
      registerDoubleOption_("model:min_b_ion_intensity", "<double>", 0.15, "", false, false);
      registerDoubleOption_("model:min_a_ion_intensity", "<double>", 0.05, "", false, false);
      registerDoubleOption_("model:min_y_loss_intensity", "<double>", 0.05, "", false, false);
      registerDoubleOption_("model:min_b_loss_intensity", "<double>", 0.02, "", false, false);
      registerIntOption_("model:visible_model_depth", "<int>", 30, "bla", false, false);
      registerIntOption_("model:model_depth", "<int>", 4, "bla", false, false);
      addEmptyLine_();

      registerVELTSubsection_("scoring", "Parameters of QuenarScoring");
      registerFlag_("scoring:use_local_scoring", "...", false);
      registerFlag_("scoring:do_not_use_evalue_scoring", "...", false);
      registerIntOption_("scoring:survival_function_bin_size", "<int>", 20, "...", false, false);
      registerDoubleOption_("scoring:global_linear_fitting_threshold", "<double>", 0.1, "...", false, false);
      registerDoubleOption_("scoring:local_linear_fitting_threshold", "<double>", 0.5, "...", false, false);
      addEmptyLine_();

      // The bounds of the values that size memory and time, from the parameters they set.
      for (const char* name : {"upper_mz", "lower_mz"})
      {
        setMinFloat_(name, 0.0);
        setMaxFloat_(name, MAX_FRAGMENT_MZ);
      }
      for (const auto& [parameter, option] : engineOptions_()) restrictAs_(option, FragPredictorSearch().getDefaults().getEntry(parameter));
      // Not in engineOptions_, because it limits the reported hits rather than the engine. It
      // borrows the range of the engine parameter of the same name.
      restrictAs_("max_candidates", FragPredictorSearch().getDefaults().getEntry("max_candidates"));
      for (const auto& [parameter, option] : scoringOptions_()) restrictAs_(option, QuenarScoring().getDefaults().getEntry(parameter));
    }

    // Copies only the limits that the entry has. An entry that is not an integer is treated as
    // floating point.
    void restrictAs_(const String& option, const Param::ParamEntry& entry)
    {
      if (entry.value.valueType() == DataValue::INT_VALUE)
      {
        if (entry.hasMinInt()) setMinInt_(option, int(entry.min_int));
        if (entry.hasMaxInt()) setMaxInt_(option, int(entry.max_int));
        return;
      }
      if (entry.hasMinFloat()) setMinFloat_(option, entry.min_float);
      if (entry.hasMaxFloat()) setMaxFloat_(option, entry.max_float);
    }

    ExitCodes main_(int, const char**) override
    {
      if (const ExitCodes checked = checkParameters_(); checked != EXIT_OK) return checked;
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      std::vector<SearchSpectrum> spectra;
      // Kept outside the block because the progress text still needs it after the map is gone.
      size_t spectrum_count = 0;
      {
        // The full map lives only inside this block, so its memory is released before the model
        // and the database are loaded. What the search needs is taken over into spectra.
        PeakMap experiment;
        MzMLFile mzml;
        mzml.setLogType(log_type_);
        mzml.load(in, experiment);
        spectrum_count = experiment.size();
        writeDebug_("Data set contains " + String(spectrum_count) + " spectra", 1);
        for (auto& spectrum : experiment)
        {
          // Level 0 means that the level is not known. Such spectra are relabelled before
          // searchSpectra is called, with one warning for each.
          if (spectrum.getMSLevel() != 0) continue;
          writeLog_("Warning: MSLevel is 0, assuming MSLevel 2");
          spectrum.setMSLevel(2);
        }
        spectra = searchSpectra(experiment);
      }
      for (const SearchSpectrum& spectrum : spectra)
      {
        if (spectrum.has_precursor) continue;
        // Kept without hits, so that the identifications stay paired with the MS2 spectra.
        writeLog_("Warning: MS2 spectrum " + String(spectrum.number) + " ('" + spectrum.native_id +
                  "') has no precursor; it is not searched");
      }

      writeDebug_("Reading model file", 2);
      auto model = std::make_unique<QuenarModel>();
      model->readFromFile(getStringOption_("model_file"));
      // Starts from the parameters the model holds after reading its file and replaces those that
      // have an option. The file must therefore be read first.
      model->setParameters(modelParameters_(model->getParameters()));
      const std::unique_ptr<SuffixArrayPeptideFinder> finder = makeFinder_();

      FragPredictorSearch engine;
      // The engine gets a plain pointer and the unique_ptr keeps the ownership, so the model has
      // to outlive the search.
      engine.setModel(model.get());
      engine.setParameters(engineParameters_(engine.getParameters()));
      QuenarScoring scoring;
      scoring.setParameters(scoringParameters_(scoring.getParameters()));
      const size_t max_hits = static_cast<size_t>(getIntOption_("max_candidates"));
      std::vector<SpectrumOutcome> outcomes = searchAll_(spectra, spectrum_count, *finder, engine, scoring, max_hits);

      const bool evalue_scoring = !getFlag_("scoring:do_not_use_evalue_scoring");
      // Works on the outcomes of all spectra together, so it can only run once the last block has
      // been searched.
      if (evalue_scoring) assignEValues(outcomes, scoring);
      // The search is over, so the model is freed before the output is written. The engine must
      // not search after this point.
      model.reset();

      ProteinIdentification run;
      run.setDateTime(DateTime::now());
      run.setSearchEngine("Quenar");
      run.setSearchEngineVersion("beta");
      run.setSearchParameters(searchParameters_(engine, *finder));
      run.setIdentifier(run_identifier);
      run.setSpectraFiles({in}); // names the spectra of "spectrum_reference" for other tools
      // Score type and direction have to change together: a lower E-value is better, while for the
      // engine's own score a higher value is.
      run.setScoreType(evalue_scoring ? "E-value" : FragPredictorSearch::SCORE_TYPE);
      run.setHigherScoreBetter(!evalue_scoring);
      // Needs the hits of all spectra, so it must come before storeEach, whose callback empties
      // the outcomes one by one.
      for (const String& accession : accessionsOf(outcomes, *finder, max_hits)) run.insertHit(ProteinHit(0.0, 0, accession));
      // Each identification is made as it is written and its outcome dropped: the output of a
      // long run is never held at once.
      size_t next = 0;
      // Declared outside the callback because the callback returns its address; a local object
      // would be gone before the writer could use it. It is overwritten for each spectrum.
      PeptideIdentification identification;
      IdXMLFile().storeEach(out, {run}, [&]() -> const PeptideIdentification* {
        // A null pointer tells the writer that there are no more identifications. outcomes has one
        // slot per spectrum, so one index serves both.
        if (next == spectra.size()) return nullptr;
        identification = identificationOf(spectra[next], outcomes[next], *finder, engine, max_hits, evalue_scoring);
        identification.setIdentifier(run_identifier);
        // Assigning an empty outcome releases the hits of this spectrum, and the index moves on
        // only after they have been used.
        outcomes[next++] = SpectrumOutcome();
        return &identification;
      });
      return EXIT_OK;
    }

  private:
    /// (parameter, option) of the values the options set in the model.
    static std::vector<std::pair<String, String>> modelOptions_()
    {
      std::vector<std::pair<String, String>> options{{"upper_mz", "upper_mz"}, {"lower_mz", "lower_mz"}};
      for (const char* name : {"charge_directed_threshold", "charge_remote_threshold", "min_y_ion_intensity",
                               "min_b_ion_intensity", "min_a_ion_intensity", "min_y_loss_intensity",
                               "min_b_loss_intensity", "charge_loss_factor", "visible_model_depth", "model_depth"})
      {
        options.emplace_back(name, String("model:") + name);
      }
      return options;
    }

    static std::vector<std::pair<String, String>> scoringOptions_()
    {
      std::vector<std::pair<String, String>> options;
      for (const char* name : {"survival_function_bin_size", "global_linear_fitting_threshold", "local_linear_fitting_threshold"})
      {
        options.emplace_back(name, String("scoring:") + name);
      }
      return options;
    }

    // The names cross here: the engine's max_candidates is filled from -max_pre_candidates (200 by
    // default). The option -max_candidates (20 by default) is read in main_ as the number of hits
    // to keep.
    static std::vector<std::pair<String, String>> engineOptions_()
    {
      return {{"precursor_mass_tolerance", "precursor_mass_tolerance"},
              {"peak_mass_tolerance", "peak_mass_tolerance"},
              {"max_candidates", "max_pre_candidates"}};
    }

    /// Refuses, naming the option, a value that the restrictions of `defaults` refuse, and a
    /// floating-point value that is not a finite number.
    ExitCodes checkOptions_(const Param& defaults, const std::vector<std::pair<String, String>>& options) const
    {
      // Stops at the first refused value, so one run reports one wrong option.
      for (const auto& [parameter, option] : options)
      {
        const DataValue value = getParam_().getValue(option);
        String reason;
        // Tested separately because NaN compares false with any limit and could slip through a
        // range check.
        if (value.valueType() == DataValue::DOUBLE_VALUE && !std::isfinite(double(value))) reason = "not a finite number";
        else if (defaults.exists(parameter)) defaults.getEntry(parameter).isValidValue(value, reason);
        if (!reason.empty()) return fail_(EXIT_BAD_PARAMETERS, "invalid value of the option -" + option + ": " + reason);
      }
      return EXIT_OK;
    }

    /// Every value is checked before a file is read, so that a wrong one costs no search.
    ExitCodes checkParameters_() const
    {
      // Pairs each set of defaults with its option table. The pairs must all have the same type,
      // or the type of the braced list cannot be deduced.
      for (const auto& [defaults, options] :
           {std::pair{QuenarModel().getDefaults(), modelOptions_()},
            std::pair{FragPredictorSearch().getDefaults(), engineOptions_()},
            std::pair{QuenarScoring().getDefaults(), scoringOptions_()}})
      {
        if (const ExitCodes checked = checkOptions_(defaults, options); checked != EXIT_OK) return checked;
      }
      // Equal ends are refused too: 200 and 200 would leave no interval.
      if (getDoubleOption_("lower_mz") >= getDoubleOption_("upper_mz"))
      {
        return fail_(EXIT_BAD_PARAMETERS, "the option -lower_mz must be less than -upper_mz");
      }
      try
      {
        // A trial run whose result is dropped: only an exception matters here, and it is reported
        // under the name of the option. makeFinder_ builds the list again for use.
        fixedModifications_();
      }
      catch (const Exception::BaseException& e)
      {
        return fail_(EXIT_BAD_PARAMETERS, String("invalid value of the option -fixed_modifications: ") + e.what());
      }
      return EXIT_OK;
    }

    std::vector<const ResidueModification*> fixedModifications_() const
    {
      std::vector<const ResidueModification*> fixed;
      for (const String& text : modificationTexts(getStringOption_("fixed_modifications")))
      {
        // One text may stand for several modifications, so all that the database returns for it
        // are collected. The pointers come from ModificationsDB and are not freed here.
        for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(text))
        {
          fixed.push_back(modification);
        }
      }
      return fixed;
    }

    // Takes the parameters by value, changes the copy and returns it. Entries without an option
    // keep the value they came with.
    Param modelParameters_(Param parameters) const
    {
      for (const auto& [parameter, option] : modelOptions_()) parameters.setValue(parameter, getParam_().getValue(option), "");
      // The model keeps its modifications as a list.
      parameters.setValue("fixed_modifications", modificationTexts(getStringOption_("fixed_modifications")), "");
      return parameters;
    }

    Param engineParameters_(Param parameters) const
    {
      for (const auto& [parameter, option] : engineOptions_()) parameters.setValue(parameter, getParam_().getValue(option), "");
      // The engine's own E-value scoring is always off. main_ assigns E-values afterwards across
      // all spectra, if they are wanted.
      parameters.setValue("use_evalue_scoring", 0, "");
      // The engine takes the option as one text, unlike the model, which gets the split list.
      parameters.setValue("fixed_modifications", getStringOption_("fixed_modifications"), "");
      return parameters;
    }

    Param scoringParameters_(Param parameters) const
    {
      // The command line flag becomes the number 1 or 0 that the parameter holds.
      parameters.setValue("use_local_scoring", getFlag_("scoring:use_local_scoring") ? 1 : 0, "");
      for (const auto& [parameter, option] : scoringOptions_()) parameters.setValue(parameter, getParam_().getValue(option), "");
      return parameters;
    }

    // Builds the peptide finder from the database file. The caller owns it and needs it until the
    // output is written, because hits refer to their peptides by key.
    std::unique_ptr<SuffixArrayPeptideFinder> makeFinder_() const
    {
      writeDebug_("Reading sequence db", 2);
      auto finder = std::make_unique<SuffixArrayPeptideFinder>(getStringOption_("peptide_db_file"), "trypticCompressed",
                                                               WeightWrapper::AVERAGE);
      // The finder looks slightly wider than the option asks, by QUERY_SLACK, while the engine is
      // given the tolerance without this addition.
      finder->setTolerance(getDoubleOption_("precursor_mass_tolerance") + QUERY_SLACK);
      finder->setNumberOfModifications(0);
      finder->setUseTags(false);
      // The finder gets the same fixed modifications as the model and the engine; otherwise
      // candidates would be looked up by masses that differ from those scored.
      finder->setFixedModifications(fixedModifications_());
      if (finder->getMasslessPeptides() > 0)
      {
        writeLog_("Warning: " + String(finder->getMasslessPeptides()) +
                  " peptides of the database hold a letter without a mass (B, J, X or Z) and are no candidates");
      }
      return finder;
    }

    /// Searches the spectra block by block: the candidates of one block at a time, its spectra
    /// on the threads of OMP_NUM_THREADS, each spectrum's result in its own slot.
    std::vector<SpectrumOutcome> searchAll_(std::vector<SearchSpectrum>& spectra, size_t spectrum_count,
                                            const SuffixArrayPeptideFinder& finder, const FragPredictorSearch& engine,
                                            const QuenarScoring& scoring, size_t max_hits) const
    {
      std::cerr << "Getting candidates from SA..." << std::flush;
      // Sized before the threads start, so that the vector never grows while they write into it.
      std::vector<SpectrumOutcome> outcomes(spectra.size());
      // At least one thread, even if threadCount gives 0 or less.
      const int threads = std::max(1, threadCount());
      // Bounds the memory for candidates. With 150 spectra the blocks are 0 to 63, 64 to 127 and
      // 128 to 149.
      for (size_t first = 0; first < spectra.size(); first += SPECTRA_PER_BLOCK)
      {
        const size_t last = std::min(spectra.size(), first + SPECTRA_PER_BLOCK);
        std::vector<double> precursors;
        for (size_t i = first; i < last; ++i)
        {
          // Spectra without a precursor ask for no candidates. They keep their slot with an empty
          // outcome.
          if (spectra[i].has_precursor) precursors.push_back(spectra[i].precursor_mz);
        }
        // Built once per block before the threads start; they then only read from it.
        const CandidateTable table = candidateTable(finder, precursors);
        FirstFailure failure;
        parallelFor(last - first, threads, [&](size_t i) {
          // The index i counts within the block, so first has to be added for each access to
          // spectra and outcomes.
          const SearchSpectrum& spectrum = spectra[first + i];
          if (!spectrum.has_precursor || failure.skips(long(i))) return;
          try
          {
            const auto candidates = candidatesOf(finder, table, spectrum.precursor_mz);
            // Each task writes only to the slot of its own spectrum, so no lock is needed. The
            // number of candidates is passed beside max_hits, because the hits that are kept may
            // be fewer.
            outcomes[first + i] = outcomeOf(engine.search(spectrum.peaks, spectrum.precursor_mz, candidates, spectrum.number),
                                            candidates.size(), max_hits, scoring);
          }
          catch (const std::exception& e)
          {
            // The exception is held back here and raised again after the loop, in the calling
            // thread. Only its text is kept, not its type.
            failure.record(long(i), [&] { return String(e.what()); });
          }
        });
        // Comes before the reports, so a block with a failure is not reported and the search ends
        // without output.
        if (failure.seen()) throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, failure.message());
        // Reports are written after the parallel loop, in the order of the spectra, so that lines
        // of different threads do not mix.
        for (size_t i = first; i < last; ++i)
        {
          reportSpectrum_(spectra[i], outcomes[i], finder, spectrum_count);
          // Swapping with an empty vector gives the memory back, whereas clear would keep the
          // capacity.
          std::vector<FragPredictorSearch::Peak>().swap(spectra[i].peaks); // searched: only its identification is left to make
        }
      }
      std::cerr << "done\n";
      return outcomes;
    }

    // Writes progress for one spectrum; the debug line comes first, so it also appears for spectra
    // without a precursor.
    void reportSpectrum_(const SearchSpectrum& spectrum, const SpectrumOutcome& outcome,
                         const SuffixArrayPeptideFinder& finder, size_t spectrum_count) const
    {
      writeDebug_(String(spectrum.number) + "/" + String(spectrum_count), 1);
      if (!spectrum.has_precursor) return;
      std::cerr << "#cand=" << outcome.candidates << "\n";
      // Protects the access to front below: a searched spectrum may have no hits.
      if (outcome.hits.empty()) return;
      const auto& best = outcome.hits.front().found;
      // The hit holds only a key, which is turned back into an index of the finder to get the
      // peptide text. The finder must be the one that supplied the candidates.
      const AASequence sequence = AASequence::fromString(String(finder.getSequence(SuffixArrayPeptideFinder::PeptideIndex(best.key))));
      std::cerr << spectrum.precursor_mz << " " << sequence.getAverageWeight(Residue::Full, 0) << "\n";
      writeDebug_(sequence.toString() + " (z=" + String(best.charge) + "), score=" + String(best.score), 10);
    }

    ProteinIdentification::SearchParameters searchParameters_(const FragPredictorSearch& engine,
                                                               const SuffixArrayPeptideFinder& finder) const
    {
      ProteinIdentification::SearchParameters parameters;
      parameters.db = getStringOption_("peptide_db_file");
      parameters.db_version = "";
      parameters.taxonomy = "";
      String charges;
      // Lists the charges from 1 up to MAX_SEARCH_CHARGE; if that were 3, the text would be "+1,
      // +2, +3".
      for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge)
      {
        charges += (charge > 1 ? ", +" : "+") + String(charge);
      }
      parameters.charges = charges;
      parameters.fixed_modifications = modificationTexts(getStringOption_("fixed_modifications"));
      // Candidates match by monoisotopic or average mass (SuffixArrayPeptideFinder, AVERAGE mode);
      // the precursor m/z states the monoisotopic one.
      parameters.mass_type = ProteinIdentification::MONOISOTOPIC;
      // Taken from the finder rather than from an option, so the file states what the candidates
      // were built with.
      parameters.missed_cleavages = finder.getMaxMissedCleavages();
      parameters.digestion_enzyme = ProteinIdentification::TRYPSIN;
      // Both tolerances are read back from the engine, so the report shows the values the search
      // ran with.
      parameters.fragment_mass_tolerance = engine.getParameters().getValue("peak_mass_tolerance");
      parameters.precursor_mass_tolerance = engine.getParameters().getValue("precursor_mass_tolerance");
      return parameters;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorSearch tool;
  return tool.main(argc, argv);
}
