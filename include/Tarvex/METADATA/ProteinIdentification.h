#pragma once

#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/METADATA/ProteinHit.h>

#include <vector>

namespace Tarvex
{
  /// One search run: the engine, its settings and time, the spectra files searched, and the
  /// proteins found. Peptide identifications refer to it by its identifier.
  class ProteinIdentification : public MetaInfoInterface
  {
  public:
    /// Codes are stored; do not renumber.
    enum PeakMassType
    {
      MONOISOTOPIC = 0,
      AVERAGE = 1,
      SIZE_OF_PEAKMASSTYPE
    };

    /// Codes are stored; do not renumber.
    enum DigestionEnzyme
    {
      UNKNOWN_ENZYME = 0,
      TRYPSIN = 1,
      PEPSIN_A = 2,
      PROTEASE_K = 3,
      CHYMOTRYPSIN = 4,
      LYS_C = 5,
      ARG_C = 6,
      ASP_N = 7,
      GLU_C = 8,
      NO_ENZYME = 9,
      UNSPECIFIC_ENZYME = 10,
      SIZE_OF_DIGESTIONENZYME
    };

    /// The settings of a search.
    struct SearchParameters : public MetaInfoInterface
    {
      String db;
      String db_version;
      String taxonomy;
      /// The charges searched, as text ("+1, +2, +3", "2-4").
      String charges;
      PeakMassType mass_type = MONOISOTOPIC;
      /// Modification texts as ModificationsDB::fromSearchParameter reads them
      /// ("Carbamidomethyl (C)", "57.021464@C").
      StringList fixed_modifications;
      StringList variable_modifications;
      unsigned int missed_cleavages = 0;
      DigestionEnzyme digestion_enzyme = UNKNOWN_ENZYME;
      /// The fragment (peak) mass tolerance, in Da or ppm.
      double fragment_mass_tolerance = 0.0;
      bool fragment_mass_tolerance_ppm = false;
      double precursor_mass_tolerance = 0.0;
      bool precursor_mass_tolerance_ppm = false;

      bool operator==(const SearchParameters& other) const = default;
    };

    /// The enzyme's name as the PSI-MS vocabulary gives it ("Trypsin", "Lys-C", "no cleavage");
    /// "unknown_enzyme" for UNKNOWN_ENZYME.
    static String getEnzymeName(DigestionEnzyme enzyme);
    /// The enzyme of that name (case-insensitive); UNKNOWN_ENZYME for any other text.
    static DigestionEnzyme getEnzymeByName(const String& name);

    const String& getIdentifier() const { return identifier_; }
    void setIdentifier(const String& id) { identifier_ = id; }
    const String& getSearchEngine() const { return search_engine_; }
    void setSearchEngine(const String& engine) { search_engine_ = engine; }
    const String& getSearchEngineVersion() const { return search_engine_version_; }
    void setSearchEngineVersion(const String& version) { search_engine_version_ = version; }
    const DateTime& getDateTime() const { return date_; }
    void setDateTime(const DateTime& date) { date_ = date; }
    const SearchParameters& getSearchParameters() const { return search_parameters_; }
    SearchParameters& getSearchParameters() { return search_parameters_; }
    void setSearchParameters(const SearchParameters& parameters) { search_parameters_ = parameters; }

    const std::vector<ProteinHit>& getHits() const { return hits_; }
    std::vector<ProteinHit>& getHits() { return hits_; }
    void setHits(const std::vector<ProteinHit>& hits) { hits_ = hits; }
    void insertHit(const ProteinHit& hit) { hits_.push_back(hit); }

    const String& getScoreType() const { return score_type_; }
    void setScoreType(const String& type) { score_type_ = type; }
    bool isHigherScoreBetter() const { return higher_score_better_; }
    void setHigherScoreBetter(bool value) { higher_score_better_ = value; }
    double getSignificanceThreshold() const { return significance_threshold_; }
    void setSignificanceThreshold(double value) { significance_threshold_ = value; }

    /// The spectra files that were searched, in order.
    const StringList& getSpectraFiles() const { return spectra_files_; }
    void setSpectraFiles(const StringList& files) { spectra_files_ = files; }

    bool operator==(const ProteinIdentification& other) const = default;

  private:
    String identifier_;
    String search_engine_;
    String search_engine_version_;
    DateTime date_;
    SearchParameters search_parameters_;
    std::vector<ProteinHit> hits_;
    String score_type_;
    bool higher_score_better_ = true;
    double significance_threshold_ = 0.0;
    StringList spectra_files_;
  };
}
