#pragma once

#include <Tarvex/CHEMISTRY/ResidueModification.h>
#include <Tarvex/CHEMISTRY/WeightWrapper.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Finds the peptides of a database whose neutral mass lies within a tolerance of given masses.
  ///
  /// The database is a text file whose lines each take one of these forms (blank lines are
  /// skipped, "\r\n" line ends are read too):
  /// - "DFPIANGER 1019.09 1": a peptide (AASequence text, modifications allowed), its m/z and
  ///   charge. The peptide is a candidate as it stands; its mass comes from the sequence in the
  ///   weight mode, the m/z and charge are only checked to be numbers.
  /// - "MKWVTFISLLLLFSSAYSRGVFRR...": a peptide or a whole protein (one-letter codes, a final
  ///   "*" ignored), digested by the method.
  /// - ">accession description": a FASTA header. The sequence lines that follow, up to the next
  ///   header, form one protein of that accession; without a header every line is a sequence of
  ///   its own without accession. Lines starting with ";" are comments.
  ///
  /// Method "trypticCompressed": trypsin cuts after K or R unless P follows; the candidates are
  /// the pieces between cuts and the joins of up to getMaxMissedCleavages() + 1 neighbouring
  /// pieces. A piece holding a letter without a known mass (B, J, X, Z) gives no peptide.
  ///
  /// Every distinct peptide is indexed once, sorted by mass, with the proteins it occurs in, so
  /// a query costs a binary search plus its answers, whatever the size of the database.
  class SuffixArrayPeptideFinder
  {
  public:
    /// ((accessions, sequence), modifications): the accessions of the proteins the peptide
    /// occurs in separated by single blanks (empty without FASTA headers), the peptide's
    /// AASequence text, and the modifications the finder applied (always empty: none are).
    using Candidate = std::pair<std::pair<String, String>, String>;

    /// Reads and indexes the database. Throws Exception::InvalidValue for a method other than
    /// "trypticCompressed" or an unknown weight mode, Exception::FileNotFound or
    /// FileNotReadable, Exception::ParseError naming the file and line of a malformed line,
    /// and Exception::FileEmpty for a database without any sequence.
    SuffixArrayPeptideFinder(const String& database, const String& method,
                             WeightWrapper::WEIGHTMODE weight_mode = WeightWrapper::MONO);

    /// The mass tolerance in Da on either side of a query mass; at least 0.
    void setTolerance(double tolerance);
    double getTolerance() const { return tolerance_; }

    /// Only unmodified peptides are searched: 0 is the one value taken, any other throws
    /// Exception::NotImplemented.
    void setNumberOfModifications(unsigned int count);
    unsigned int getNumberOfModifications() const { return 0; }

    /// Sequence tags are not used to filter candidates: true throws Exception::NotImplemented.
    void setUseTags(bool use_tags);
    bool getUseTags() const { return false; }

    /// Fixed modifications that every fitting residue or peptide terminus carries in the masses
    /// of the candidates (a residue's anywhere, a terminus's at any residue; others are not
    /// fixed-able by mass and are left out). The candidates' texts stay unmodified. Changing
    /// them re-indexes the database.
    void setFixedModifications(const std::vector<const ResidueModification*>& modifications);

    /// Missed cleavages within a candidate (default 1). Changing it re-digests the database.
    void setMaxMissedCleavages(unsigned int count);
    unsigned int getMaxMissedCleavages() const { return max_missed_cleavages_; }

    /// Replaces `candidates` by one list per mass of `masses`, in their order: the peptides
    /// whose mass lies in [mass - tolerance, mass + tolerance], lightest first (equal masses
    /// by sequence). A mass that is not a number gets an empty list.
    void getCandidates(std::vector<std::vector<Candidate>>& candidates, const std::vector<double>& masses) const;

    /// The accessions of a candidate as a list.
    static StringList getAccessions(const Candidate& candidate);

    /// The number of distinct peptides indexed.
    size_t size() const { return peptides_.size(); }

  private:
    struct Protein
    {
      String accession;
      uint64_t begin;   ///< in residues_
      uint64_t length;
      bool digested;    ///< false: a peptide line, a candidate as it stands
      double mass;      ///< of a peptide line (NaN when a letter has no mass)
    };
    struct IndexedPeptide
    {
      double mass;
      uint64_t begin;   ///< the sequence text in residues_
      uint32_t length;
      uint32_t first_protein; ///< in protein_ids_, up to the next peptide's first_protein
    };

    void readDatabase_(const String& filename);
    void addSequenceLine_(const String& filename, size_t line_number, String line);
    void addPeptideLine_(const String& filename, size_t line_number, const std::vector<String>& fields,
                         const String& accession);
    void index_();
    /// The mass of a peptide line's sequence with the fixed modifications.
    double peptideLineMass_(const String& text) const;
    /// The sum of the residue masses in a chain; NaN when a letter has no mass.
    double chainMass_(std::string_view residues) const;
    String sequence_(const IndexedPeptide& peptide) const;
    Candidate candidate_(const IndexedPeptide& peptide) const;

    WeightWrapper weights_;
    std::array<double, 128> residue_mass_;
    /// The mass that the termini add to a chain: water and the fixed terminal modifications.
    double termini_mass_;
    std::vector<const ResidueModification*> fixed_modifications_;
    double tolerance_ = 0.0;
    unsigned int max_missed_cleavages_ = 1;
    /// The residue text of every protein and peptide line, back to back.
    String residues_;
    std::vector<Protein> proteins_;
    std::vector<IndexedPeptide> peptides_;
    std::vector<uint32_t> protein_ids_;
  };
}
