/*
 * Holds the known modifications, one record per name and site, and turns names or mass differences
 * into pointers to them. The constructor fills modifications_ from a built-in table; later lookups
 * may append a variant for a new site or a record known only by its mass. Records are held by
 * unique_ptr and the methods here never remove one, so returned pointers survive growth of the
 * container. Public lookups take mutex_ themselves, while findLocked_(), nearest_(), variant_()
 * and massOnly_() expect the caller to hold it.
 */
#include <Tarvex/CHEMISTRY/ModificationsDB.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cmath>

namespace Tarvex
{
  namespace
  {
    using Term = ResidueModification::TermSpecificity;

    // An origin of 'X' stands for any residue and is used here together with a terminal position.
    struct Site
    {
      char origin;
      Term term;
    };

    // One modification with the sites it is listed for; the constructor makes a separate record
    // from each site.
    struct Entry
    {
      const char* name;
      int unimod;
      const char* formula;
      std::vector<Site> sites;
    };

    constexpr Term ANY = ResidueModification::ANYWHERE;
    constexpr Term NT = ResidueModification::N_TERM;
    constexpr Term CT = ResidueModification::C_TERM;
    constexpr Term PNT = ResidueModification::PROTEIN_N_TERM;
    constexpr Term PCT = ResidueModification::PROTEIN_C_TERM;

    // Names, accessions and composition differences as in UNIMOD (unimod.org); sites are the
    // common ones. The first site of an entry is the one a bare name stands for.
    const std::vector<Entry>& unimodTable()
    {
      // Formulas are differences, so replaced atoms have negative counts: "C-6(13)C6" swaps six
      // carbons for heavy ones and adds 6 * 1.0033548 = 6.0201290. Symbols must be known to
      // EmpiricalFormula, or building the database throws.
      static const std::vector<Entry> table{
          {"Carbamidomethyl", 4, "H3C2NO", {{'C', ANY}, {'X', NT}, {'K', ANY}, {'H', ANY}}},
          {"Oxidation", 35, "O", {{'M', ANY}, {'W', ANY}, {'H', ANY}, {'C', ANY}, {'P', ANY}}},
          {"Phospho", 21, "HO3P", {{'S', ANY}, {'T', ANY}, {'Y', ANY}}},
          {"Acetyl", 1, "H2C2O", {{'X', NT}, {'X', PNT}, {'K', ANY}, {'S', ANY}, {'T', ANY}, {'Y', ANY}}},
          {"Deamidated", 7, "H-1N-1O", {{'N', ANY}, {'Q', ANY}, {'R', ANY}}},
          {"Gln->pyro-Glu", 28, "H-3N-1", {{'Q', NT}}},
          {"Glu->pyro-Glu", 27, "H-2O-1", {{'E', NT}}},
          {"Pyro-carbamidomethyl", 26, "C2O", {{'C', NT}}},
          {"Ammonia-loss", 385, "H-3N-1", {{'C', NT}, {'N', ANY}}},
          {"Amidated", 2, "HNO-1", {{'X', CT}, {'X', PCT}}},
          {"Carbamyl", 5, "HCNO", {{'X', NT}, {'K', ANY}, {'R', ANY}, {'C', ANY}}},
          {"Carboxymethyl", 6, "H2C2O2", {{'C', ANY}}},
          {"Propionamide", 24, "H5C3NO", {{'C', ANY}, {'K', ANY}, {'X', NT}}},
          {"Dehydrated", 23, "H-2O-1", {{'S', ANY}, {'T', ANY}, {'D', ANY}, {'Y', ANY}}},
          {"Methyl", 34, "H2C", {{'K', ANY}, {'R', ANY}, {'E', ANY}, {'D', ANY}, {'H', ANY}, {'C', ANY}, {'X', NT}, {'X', CT}}},
          {"Dimethyl", 36, "H4C2", {{'K', ANY}, {'R', ANY}, {'X', NT}}},
          {"Trimethyl", 37, "H6C3", {{'K', ANY}, {'R', ANY}}},
          {"Dioxidation", 425, "O2", {{'M', ANY}, {'W', ANY}, {'C', ANY}}},
          {"Trioxidation", 345, "O3", {{'C', ANY}, {'W', ANY}, {'Y', ANY}}},
          {"Formyl", 122, "CO", {{'X', NT}, {'K', ANY}, {'S', ANY}, {'T', ANY}}},
          {"Methylthio", 39, "H2CS", {{'C', ANY}}},
          {"Nethylmaleimide", 108, "H7C6NO2", {{'C', ANY}}},
          {"Cysteinyl", 312, "H5C3NO2S", {{'C', ANY}}},
          {"Nitro", 354, "H-1NO2", {{'Y', ANY}, {'W', ANY}}},
          {"Sulfo", 40, "O3S", {{'S', ANY}, {'T', ANY}, {'Y', ANY}}},
          {"Cation:Na", 30, "H-1Na", {{'D', ANY}, {'E', ANY}, {'X', CT}}},
          {"GlyGly", 121, "H6C4N2O2", {{'K', ANY}, {'C', ANY}, {'S', ANY}, {'T', ANY}}},
          {"Hex", 41, "H10C6O5", {{'K', ANY}, {'N', ANY}, {'T', ANY}}},
          {"HexNAc", 43, "H13C8NO5", {{'N', ANY}, {'S', ANY}, {'T', ANY}}},
          {"Succinyl", 64, "H4C4O3", {{'K', ANY}, {'X', NT}}},
          {"Biotin", 3, "H14C10N2O2S", {{'K', ANY}, {'X', NT}}},
          {"Delta:H(2)C(2)", 254, "H2C2", {{'K', ANY}, {'X', NT}}},
          {"iTRAQ4plex", 214, "H12C4(13)C3N(15)NO", {{'X', NT}, {'K', ANY}, {'Y', ANY}}},
          {"iTRAQ8plex", 730, "H24C7(13)C7N3(15)NO3", {{'X', NT}, {'K', ANY}, {'Y', ANY}}},
          {"TMT6plex", 737, "H20C8(13)C4N(15)NO2", {{'X', NT}, {'K', ANY}}},
          {"TMTpro", 2016, "H25C8(13)C7N(15)N2O3", {{'X', NT}, {'K', ANY}}},
          {"Label:13C(6)", 188, "C-6(13)C6", {{'K', ANY}, {'R', ANY}, {'L', ANY}}},
          {"Label:13C(6)15N(2)", 259, "C-6(13)C6N-2(15)N2", {{'K', ANY}}},
          {"Label:13C(6)15N(4)", 267, "C-6(13)C6N-4(15)N4", {{'R', ANY}}},
          {"Label:18O(2)", 193, "O-2(18)O2", {{'X', CT}}},
          {"Met-loss", 765, "H-9C-5N-1O-1S-1", {{'M', PNT}}},
          {"Met-loss+Acetyl", 766, "H-7C-3N-1S-1", {{'M', PNT}}},
      };
      return table;
    }

    // A name may be given as the plain id, the accession such as "UNIMOD:35", or the full id. The
    // first two are shared by all table sites of an entry, so callers that need one site must also
    // compare origin and term.
    bool sameName(const ResidueModification& mod, const String& name)
    {
      return mod.getId() == name || mod.getUniModAccession() == name || mod.getFullId() == name;
    }

    Term terminus(bool n_terminal) { return n_terminal ? NT : CT; }
  }

  // The local static is built once, on first use, even when several threads arrive together; that
  // is why the constructor needs no lock.
  ModificationsDB& ModificationsDB::getInstance()
  {
    static ModificationsDB instance;
    return instance;
  }

  ModificationsDB::ModificationsDB()
  {
    for (const Entry& entry : unimodTable())
    {
      const EmpiricalFormula formula{String(entry.formula)};
      for (const Site& site : entry.sites)
      {
        modifications_.push_back(std::make_unique<ResidueModification>(
            entry.name, "UNIMOD:" + String(entry.unimod), site.origin, site.term, formula));
      }
    }
  }

  // The caller must hold mutex_. Origin and term are compared exactly: 'X' is no wildcard here, so
  // callers ask for it separately.
  const ResidueModification* ModificationsDB::findLocked_(const String& name, char origin, Term term) const
  {
    for (const auto& mod : modifications_)
    {
      if (mod->getOrigin() == origin && mod->getTermSpecificity() == term && sameName(*mod, name)) return mod.get();
    }
    return nullptr;
  }

  // Returns nullptr when nothing fits and, unlike resolve(), does not create a variant.
  const ResidueModification* ModificationsDB::find(const String& name, char origin, Term term) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return findLocked_(name, origin, term);
  }

  // A full id is tried against all records first, so that it takes precedence over a plain id or
  // accession. Otherwise the first record in order wins: "Oxidation" gives the M site, and
  // "Acetyl" the N-terminal one. Variants are appended, so they do not displace the table's
  // choice.
  const ResidueModification& ModificationsDB::getModification(const String& name) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& mod : modifications_)
    {
      if (mod->getFullId() == name) return *mod;
    }
    for (const auto& mod : modifications_)
    {
      if (sameName(*mod, name)) return *mod;
    }
    throw Exception::ElementNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "unknown modification '" + name + "'");
  }

  bool ModificationsDB::has(const String& name) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& mod : modifications_)
    {
      if (sameName(*mod, name)) return true;
    }
    return false;
  }

  // Returns the model's modification at another site, creating the record if needed. The caller
  // must hold mutex_.
  const ResidueModification* ModificationsDB::variant_(const ResidueModification& model, char origin, Term term)
  {
    // Searches by plain id because the caller's name may be a full id, which is bound to the
    // model's own site and would miss a variant created earlier.
    if (const ResidueModification* known = findLocked_(model.getId(), origin, term)) return known;
    // A model without a formula is known only by its mass, so the copy is built from that mass
    // instead.
    if (model.hasFormula())
    {
      modifications_.push_back(std::make_unique<ResidueModification>(model.getId(), model.getUniModAccession(), origin,
                                                                     term, model.getDiffFormula()));
    }
    else
    {
      modifications_.push_back(std::make_unique<ResidueModification>(model.getDiffMonoMass(), origin, term));
    }
    return modifications_.back().get();
  }

  // The candidate is built first because its id is derived from the mass. Masses that yield the
  // same id at the same site then share one record instead of adding another at each call. The
  // caller must hold mutex_.
  const ResidueModification* ModificationsDB::massOnly_(double delta, char origin, Term term)
  {
    ResidueModification candidate(delta, origin, term);
    if (const ResidueModification* known = findLocked_(candidate.getId(), origin, term)) return known;
    modifications_.push_back(std::make_unique<ResidueModification>(candidate));
    return modifications_.back().get();
  }

  // Finds the named record closest in mass at exactly this site, or nullptr if none lies within
  // the tolerance. Records without a formula are skipped, so an earlier mass-only record cannot
  // stand in for a named one.
  const ResidueModification* ModificationsDB::nearest_(double delta, double tolerance, char origin, Term term) const
  {
    const ResidueModification* best = nullptr;
    double best_error = tolerance;
    for (const auto& mod : modifications_)
    {
      if (mod->getOrigin() != origin || mod->getTermSpecificity() != term || !mod->hasFormula()) continue;
      double error = std::fabs(mod->getDiffMonoMass() - delta);
      // The limit shrinks with each hit, and equality is accepted, so an error equal to the
      // tolerance counts and a tie goes to the later record. For 28.0 on K with tolerance 0.05,
      // Dimethyl (error 0.0313) is taken first and then replaced by Formyl (error 0.0051).
      if (error <= best_error)
      {
        best = mod.get();
        best_error = error;
      }
    }
    return best;
  }

  // Goes from the most specific site to the least: the residue anywhere, the residue at an end,
  // any residue at an end, and last a new variant. Placement tells the caller whether the
  // modification belongs on the residue or on the terminus.
  ModificationsDB::Resolved ModificationsDB::resolve(const String& name, char origin, bool first, bool last)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This comes first, so "Acetyl" on a leading K modifies the lysine, whereas on a leading A it
    // falls through to the N-terminus.
    if (const auto* mod = findLocked_(name, origin, ANY)) return {mod, Placement::RESIDUE};
    if (first)
    {
      // Finds end-bound residue entries such as "Gln->pyro-Glu" on a leading Q; they are still
      // placed on the residue.
      for (Term term : {NT, PNT})
        if (const auto* mod = findLocked_(name, origin, term)) return {mod, Placement::RESIDUE};
    }
    if (last)
    {
      for (Term term : {CT, PCT})
        if (const auto* mod = findLocked_(name, origin, term)) return {mod, Placement::RESIDUE};
    }
    if (first)
    {
      for (Term term : {NT, PNT})
        if (const auto* mod = findLocked_(name, 'X', term)) return {mod, Placement::N_TERMINUS};
    }
    if (last)
    {
      for (Term term : {CT, PCT})
        if (const auto* mod = findLocked_(name, 'X', term)) return {mod, Placement::C_TERMINUS};
    }
    for (const auto& mod : modifications_)
    {
      // The name is known but not at this site, as with "Oxidation" on F. Returning at once
      // matters: variant_() may append to modifications_, which could invalidate the loop's
      // iterators.
      if (sameName(*mod, name)) return {variant_(*mod, origin, ANY), Placement::RESIDUE};
    }
    throw Exception::ElementNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                     "unknown modification '" + name + "' at residue '" + String(origin) + "'");
  }

  // Same order as resolve() but by mass, and the result is always placed on the residue. A delta
  // of -17.0265 on a leading Q gives "Gln->pyro-Glu". An unmatched mass does not throw; it becomes
  // a mass-only record for this residue.
  ModificationsDB::Resolved ModificationsDB::resolveMass(double delta, double tolerance, char origin, bool first, bool last)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto* mod = nearest_(delta, tolerance, origin, ANY)) return {mod, Placement::RESIDUE};
    if (first)
      if (const auto* mod = nearest_(delta, tolerance, origin, NT)) return {mod, Placement::RESIDUE};
    if (last)
      if (const auto* mod = nearest_(delta, tolerance, origin, CT)) return {mod, Placement::RESIDUE};
    return {massOnly_(delta, origin, ANY), Placement::RESIDUE};
  }

  // Prefers the general terminus over the protein terminus, so "Acetyl" gives the former. A name
  // listed for neither, such as "Phospho", gets a variant with origin 'X' at the requested end.
  const ResidueModification* ModificationsDB::terminal(const String& name, bool n_terminal)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Term term = terminus(n_terminal);
    const Term protein = n_terminal ? PNT : PCT;
    if (const auto* mod = findLocked_(name, 'X', term)) return mod;
    if (const auto* mod = findLocked_(name, 'X', protein)) return mod;
    for (const auto& mod : modifications_)
    {
      if (sameName(*mod, name)) return variant_(*mod, 'X', term);
    }
    throw Exception::ElementNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                     "unknown terminal modification '" + name + "'");
  }

  // Protein-terminal entries are not considered here, unlike in terminal(); an unmatched mass
  // becomes a mass-only record at this end.
  const ResidueModification* ModificationsDB::terminalMass(double delta, double tolerance, bool n_terminal)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Term term = terminus(n_terminal);
    if (const auto* mod = nearest_(delta, tolerance, 'X', term)) return mod;
    return massOnly_(delta, 'X', term);
  }

  // Accepts a mass with its sites ("57.02146@C", "42.010565@N-term") or a name. One text may yield
  // several records: a mass gives one for each letter after '@', and a plain id or accession gives
  // one for each stored site.
  std::vector<const ResidueModification*> ModificationsDB::fromSearchParameter(const String& text)
  {
    String spec = text;
    spec.trim();
    std::vector<const ResidueModification*> result;
    // No name in the table contains '@', so its presence marks the mass form.
    const size_t at = spec.find('@');
    if (at != std::string::npos)
    {
      double delta = 0.0;
      try
      {
        delta = String(spec.substr(0, at)).toDouble();
      }
      catch (const Exception::ConversionError&)
      {
        // Rethrown as ParseError so that the message carries the whole definition and callers
        // handle one exception type for bad text.
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text, "no mass before '@'");
      }
      const String sites = spec.substr(at + 1);
      if (sites.empty()) throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text, "no residues after '@'");
      constexpr double tolerance = 0.001;
      // Must precede the letter loop, which would read the 'N' of "N-term" as a residue and then
      // reject the '-'.
      if (sites == "N-term" || sites == "C-term")
      {
        result.push_back(terminalMass(delta, tolerance, sites == "N-term"));
        return result;
      }
      for (char residue : sites)
      {
        if (residue < 'A' || residue > 'Z')
          throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text, "a residue must be a capital letter");
        // With first and last false, a residue-specific end site is not considered, as a search
        // definition has no position in a sequence.
        result.push_back(resolveMass(delta, tolerance, residue, false, false).modification);
      }
      return result;
    }
    // Locked only here because the mass branch calls terminalMass() and resolveMass(), which lock
    // mutex_ themselves; std::mutex is not recursive, so locking earlier would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& mod : modifications_)
    {
      // A full id names one site, so it yields that record alone.
      if (mod->getFullId() == spec) return {mod.get()};
    }
    for (const auto& mod : modifications_)
    {
      if (mod->getId() == spec || mod->getUniModAccession() == spec) result.push_back(mod.get());
    }
    if (result.empty()) throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text, "unknown modification");
    return result;
  }

  // The vector is a snapshot: records added later are missing from it, but the pointers in it stay
  // usable.
  std::vector<const ResidueModification*> ModificationsDB::all() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<const ResidueModification*> result;
    for (const auto& mod : modifications_) result.push_back(mod.get());
    return result;
  }
}
