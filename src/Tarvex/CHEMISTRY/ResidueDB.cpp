/*
 * Keeps one shared Residue per amino acid and one per combination of amino acid and modification.
 * The constructor creates the plain residues and indexes them by one-letter code; modified ones
 * are made on first request and cached. Callers receive pointers to objects owned here, so equal
 * requests give equal pointers. The methods here change only modified_ after construction, which
 * is why the plain lookups take no lock.
 */
#include <Tarvex/CHEMISTRY/ResidueDB.h>

namespace Tarvex
{
  namespace
  {
    struct AminoAcid
    {
      const char* name;
      const char* three;
      char one;
      const char* formula; // of the residue in a chain (amino acid less H2O)
    };

    // Weights build on these chain formulas; Residue adds the water of a complete molecule through
    // its Full type.
    constexpr AminoAcid amino_acids[] = {
        {"Alanine", "Ala", 'A', "C3H5NO"},         {"Arginine", "Arg", 'R', "C6H12N4O"},
        {"Asparagine", "Asn", 'N', "C4H6N2O2"},    {"Aspartate", "Asp", 'D', "C4H5NO3"},
        {"Cysteine", "Cys", 'C', "C3H5NOS"},       {"Glutamine", "Gln", 'Q', "C5H8N2O2"},
        {"Glutamate", "Glu", 'E', "C5H7NO3"},      {"Glycine", "Gly", 'G', "C2H3NO"},
        {"Histidine", "His", 'H', "C6H7N3O"},      {"Isoleucine", "Ile", 'I', "C6H11NO"},
        {"Leucine", "Leu", 'L', "C6H11NO"},        {"Lysine", "Lys", 'K', "C6H12N2O"},
        {"Methionine", "Met", 'M', "C5H9NOS"},     {"Phenylalanine", "Phe", 'F', "C9H9NO"},
        {"Proline", "Pro", 'P', "C5H7NO"},         {"Serine", "Ser", 'S', "C3H5NO2"},
        {"Threonine", "Thr", 'T', "C4H7NO2"},      {"Tryptophan", "Trp", 'W', "C11H10N2O"},
        {"Tyrosine", "Tyr", 'Y', "C9H9NO2"},       {"Valine", "Val", 'V', "C5H9NO"},
        {"Selenocysteine", "Sec", 'U', "C3H5NOSe"}, {"Pyrrolysine", "Pyl", 'O', "C12H19N3O2"},
        {"Unknown", "Xaa", 'X', ""},
    };
  }

  ResidueDB& ResidueDB::getInstance()
  {
    static ResidueDB instance;
    return instance;
  }

  ResidueDB::ResidueDB()
  {
    for (const AminoAcid& aa : amino_acids)
    {
      residues_.push_back(std::make_unique<Residue>(aa.name, aa.three, aa.one, EmpiricalFormula(aa.formula)));
      // The index can keep a raw pointer because growth of residues_ moves the unique_ptr, not the
      // Residue.
      by_code_[static_cast<unsigned char>(aa.one)] = residues_.back().get();
    }
  }

  const Residue* ResidueDB::getResidue(char code) const
  {
    // The cast keeps a negative char from becoming a negative index, and codes from 128 upwards
    // return nullptr.
    const auto index = static_cast<unsigned char>(code);
    return index < 128 ? by_code_[index] : nullptr;
  }

  // Longer names are compared exactly, case included: "Ala" and "Alanine" are found, "ALA" is not
  // and gives nullptr.
  const Residue* ResidueDB::getResidue(const String& name) const
  {
    if (name.size() == 1) return getResidue(name[0]);
    for (const auto& residue : residues_)
    {
      if (residue->getThreeLetterCode() == name || residue->getName() == name) return residue.get();
    }
    return nullptr;
  }

  const Residue* ResidueDB::getModifiedResidue(const Residue& residue, const ResidueModification* modification)
  {
    // Starting from the unmodified residue means a new modification replaces an old one instead of
    // stacking on it, and nullptr removes it.
    const Residue& base = residue.getUnmodified();
    if (modification == nullptr) return &base;
    std::lock_guard<std::mutex> lock(mutex_);
    // The key consists of addresses, so the same modification must come as the same
    // ModificationsDB record to hit the cache. The base must live as long as this cache, since the
    // new residue also points to it.
    auto& slot = modified_[{&base, modification}];
    if (!slot) slot.reset(new Residue(base, modification));
    return slot.get();
  }
}
