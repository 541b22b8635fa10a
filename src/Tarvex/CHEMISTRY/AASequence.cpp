/*
 * Holds a peptide as a list of residue pointers plus an optional modification at each terminus,
 * and converts it to and from text, masses and formulas. Text goes through a one-pass parser,
 * which looks residues and modifications up in the shared ResidueDB and ModificationsDB and fills
 * the sequence from left to right. A modification never alters a residue in place: the pointer is
 * replaced by one to a modified residue. Masses and formulas are summed on each call from the
 * terminal groups, the residues and those terminal modifications that the requested ion type
 * contains.
 */
#include <Tarvex/CHEMISTRY/AASequence.h>

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    // An absolute mass written at a terminus includes the group that is there anyway, so this
    // group is subtracted before the database is searched by mass difference.
    constexpr double n_terminal_group = 1.00782503207;                 // H
    constexpr double c_terminal_group = 15.99491461956 + 1.00782503207; // OH

    /// A mass in brackets: the value, whether it had a sign, and the matching tolerance.
    struct BracketMass
    {
      double value = 0.0;
      bool is_delta = false;
      double tolerance = 0.001;
    };

    // Reads one text from left to right, with pos_ at the next unread character. It keeps only a
    // reference to the text, which must therefore outlive the parser, and pos_ is not rewound, so
    // an object serves for one parse.
    class Parser
    {
    public:
      explicit Parser(const String& text) : text_(text) {}

      AASequence parse()
      {
        AASequence sequence;
        // The dots around an N-terminal modification are optional: ".(Acetyl)PEP", "(Acetyl)PEP"
        // and "(Acetyl).PEP" give the same sequence.
        if (peek() == '.') ++pos_;
        if (peek() == '(' || peek() == '[') readNTerminal(sequence);
        if (peek() == '.') ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '.') readResidue(sequence);
        if (peek() == '.')
        {
          ++pos_;
          if (peek() == '(' || peek() == '[') readCTerminal(sequence);
        }
        // The residue loop stops only at a dot or at the end, so what is left here follows the
        // C-terminal part, such as the K in "PEP.(Amidated)K".
        if (pos_ != text_.size()) fail("unexpected '" + String(text_[pos_]) + "'");
        return sequence;
      }

    private:
      // Gives a null character at the end of the text, so callers can compare without a bounds
      // check.
      char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

      [[noreturn]] void fail(const String& why) const
      {
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text_,
                                    "invalid peptide sequence (" + why + " at position " + String(pos_) + ")");
      }

      /// The text inside balanced parentheses ("Label:13C(6)15N(2)" keeps its inner ones).
      String readName()
      {
        // Expects pos_ at the opening parenthesis. That character raises depth to 1 first, so the
        // unsigned counter cannot drop below zero before the loop ends.
        size_t depth = 0;
        const size_t start = pos_ + 1;
        for (; pos_ < text_.size(); ++pos_)
        {
          if (text_[pos_] == '(') ++depth;
          if (text_[pos_] == ')' && --depth == 0) break;
        }
        if (pos_ >= text_.size()) fail("unclosed '('");
        String name = text_.substr(start, pos_ - start);
        ++pos_;
        if (name.empty()) fail("empty modification name");
        return name;
      }

      BracketMass readMass()
      {
        const size_t close = text_.find(']', pos_);
        if (close == std::string::npos) fail("unclosed '['");
        String number = text_.substr(pos_ + 1, close - pos_ - 1);
        BracketMass mass;
        // A sign makes the number a mass difference, while a number without one is the absolute
        // mass of the modified residue or terminus. The callers use this to choose whether to
        // subtract the unmodified mass.
        mass.is_delta = !number.empty() && (number[0] == '+' || number[0] == '-');
        try
        {
          mass.value = number.toDouble();
        }
        catch (const Exception::ConversionError&)
        {
          fail("'" + number + "' is not a mass");
        }
        // Conversion may accept texts for infinity or NaN, which would make the later mass
        // comparisons meaningless.
        if (!std::isfinite(mass.value)) fail("'" + number + "' is not a mass");
        const size_t dot = number.find('.');
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(number.size() - dot - 1);
        // Half a unit of the last written decimal, but at least 0.001: "+42" matches within 0.5,
        // "+42.01" within 0.005, and "+42.0106" would give 0.00005 and is raised to 0.001.
        mass.tolerance = std::max(0.5 * std::pow(10.0, -decimals), 0.001);
        pos_ = close + 1;
        return mass;
      }

      void readNTerminal(AASequence& sequence)
      {
        auto& db = ModificationsDB::getInstance();
        try
        {
          if (peek() == '(')
          {
            // A name cannot be placed yet, because it may belong to the first residue instead of
            // the terminus. It waits here until readResidue has read that residue.
            pending_n_term_ = readName();
            return;
          }
          BracketMass mass = readMass();
          // For example, "[43.0184]" becomes 43.0184 - 1.0078 = 42.0106, the same difference as
          // "[+42.0106]".
          double delta = mass.is_delta ? mass.value : mass.value - n_terminal_group;
          sequence.setNTerminalModification(db.terminalMass(delta, mass.tolerance, true));
        }
        catch (const Exception::ElementNotFound& e)
        {
          fail(e.what());
        }
      }

      void readCTerminal(AASequence& sequence)
      {
        auto& db = ModificationsDB::getInstance();
        try
        {
          if (peek() == '(')
          {
            sequence.setCTerminalModification(db.terminal(readName(), false));
            return;
          }
          BracketMass mass = readMass();
          // For example, "[16.0187]" becomes 16.0187 - 17.0027 = -0.9840, the difference of an
          // amidated C-terminus.
          double delta = mass.is_delta ? mass.value : mass.value - c_terminal_group;
          sequence.setCTerminalModification(db.terminalMass(delta, mass.tolerance, false));
        }
        catch (const Exception::ElementNotFound& e)
        {
          fail(e.what());
        }
      }

      void readResidue(AASequence& sequence)
      {
        const Residue* residue = ResidueDB::getInstance().getResidue(text_[pos_]);
        if (residue == nullptr) fail("unknown residue '" + String(text_[pos_]) + "'");
        ++pos_;
        sequence.push_back(*residue);
        const size_t index = sequence.size() - 1;
        // Runs once, as soon as the first residue is known and before that residue's own
        // modification is read.
        if (index == 0 && !pending_n_term_.empty()) applyPendingNTerminal(sequence);
        if (peek() != '(' && peek() != '[') return;
        // Must be found while pos_ is still at the opening bracket, since nextIsEnd skips one
        // modification from there. The lookups below need to know whether the residue is the last
        // one.
        const bool last = nextIsEnd();
        try
        {
          if (peek() == '(')
          {
            String name = readName();
            place(sequence, ModificationsDB::getInstance().resolve(name, residue->getOneLetterCode(), index == 0, last), index);
            return;
          }
          BracketMass mass = readMass();
          // For example, "M[147.0354]" becomes 147.0354 - 131.0405 = 15.9949, so it is looked up
          // like "M[+15.9949]".
          double delta = mass.is_delta ? mass.value : mass.value - residue->getMonoWeight(Residue::Internal);
          place(sequence,
                ModificationsDB::getInstance().resolveMass(delta, mass.tolerance, residue->getOneLetterCode(), index == 0, last),
                index);
        }
        catch (const Exception::ElementNotFound& e)
        {
          fail(e.what());
        }
      }

      /// "(Gln->pyro-Glu)QPEP" names a modification of the first residue; "(Acetyl)PEP" one of
      /// the terminus.
      void applyPendingNTerminal(AASequence& sequence)
      {
        auto& db = ModificationsDB::getInstance();
        const char first = sequence[0].getOneLetterCode();
        try
        {
          // A modification bound to this residue at the peptide N-terminus is preferred, then one
          // at the protein N-terminus. Only if neither exists is the name looked up as a
          // modification of the terminus itself.
          const ResidueModification* at_residue = db.find(pending_n_term_, first, ResidueModification::N_TERM);
          if (at_residue == nullptr) at_residue = db.find(pending_n_term_, first, ResidueModification::PROTEIN_N_TERM);
          if (at_residue != nullptr)
            sequence.setModification(0, at_residue);
          else
            sequence.setNTerminalModification(db.terminal(pending_n_term_, true));
        }
        catch (const Exception::ElementNotFound& e)
        {
          fail(e.what());
        }
        pending_n_term_.clear();
      }

      // Tells whether the residue just read is the last one, by looking past its modification
      // without moving pos_. In "PEK(Label:13C(6)).(Amidated)" the inner parentheses are balanced,
      // the next character is the dot, and K counts as last.
      bool nextIsEnd() const
      {
        size_t after = pos_;
        if (after < text_.size() && (text_[after] == '(' || text_[after] == '['))
        {
          // skip this residue's own modification
          if (text_[after] == '[')
            after = text_.find(']', after);
          else
          {
            size_t depth = 0;
            for (; after < text_.size(); ++after)
            {
              if (text_[after] == '(') ++depth;
              if (text_[after] == ')' && --depth == 0) break;
            }
          }
          // An unclosed bracket runs to the end of the text. The answer hardly matters then,
          // because readName or readMass reports the error right afterwards.
          if (after == std::string::npos || after >= text_.size()) return true;
          ++after;
        }
        return after >= text_.size() || text_[after] == '.';
      }

      // A modification written after a residue may still belong to a terminus, so the lookup
      // result decides where it is stored, and index is used only for the residue case.
      static void place(AASequence& sequence, const ModificationsDB::Resolved& resolved, size_t index)
      {
        switch (resolved.placement)
        {
          case ModificationsDB::Placement::N_TERMINUS: sequence.setNTerminalModification(resolved.modification); break;
          case ModificationsDB::Placement::C_TERMINUS: sequence.setCTerminalModification(resolved.modification); break;
          default: sequence.setModification(index, resolved.modification);
        }
      }

      const String& text_;
      size_t pos_ = 0;
      String pending_n_term_;
    };

    String modificationText(const ResidueModification& modification)
    {
      return modification.hasFormula() ? "(" + modification.getId() + ")" : modification.getId();
    }
  }

  AASequence AASequence::fromString(const String& text)
  {
    AASequence sequence = Parser(text).parse();
    // Only an entirely empty text may give an empty sequence. Texts such as "." or "(Acetyl)"
    // parse without a residue and are rejected here.
    if (sequence.empty() && (sequence.n_term_mod_ || sequence.c_term_mod_ || !text.empty()))
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, text, "invalid peptide sequence (no residues)");
    }
    return sequence;
  }

  String AASequence::toString() const
  {
    String text;
    if (n_term_mod_) text += "." + modificationText(*n_term_mod_);
    for (const Residue* residue : residues_)
    {
      text += residue->getOneLetterCode();
      if (residue->isModified()) text += modificationText(*residue->getModification());
    }
    // The dot is what separates this from a modification of the last residue: "PEK(Amidated)"
    // would be read as belonging to K first.
    if (c_term_mod_) text += "." + modificationText(*c_term_mod_);
    return text;
  }

  String AASequence::toUnmodifiedString() const
  {
    String text;
    text.reserve(residues_.size());
    for (const Residue* residue : residues_) text += residue->getOneLetterCode();
    return text;
  }

  bool AASequence::isModified() const
  {
    return n_term_mod_ || c_term_mod_ ||
           std::any_of(residues_.begin(), residues_.end(), [](const Residue* r) { return r->isModified(); });
  }

  bool AASequence::hasMass() const
  {
    // True for an empty sequence. Only residues are asked, not the terminal modifications.
    return std::all_of(residues_.begin(), residues_.end(), [](const Residue* r) { return r->hasMass(); });
  }

  String AASequence::getNTerminalModificationName() const { return n_term_mod_ ? n_term_mod_->getId() : String(); }
  String AASequence::getCTerminalModificationName() const { return c_term_mod_ ? c_term_mod_->getId() : String(); }

  // Resolves the name for the residue at this position and for whether it is first or last, so the
  // result may end up on a terminus instead of the residue. In a sequence of one residue both
  // flags are true. An empty name is passed on as a null modification.
  void AASequence::setModification(size_t index, const String& name)
  {
    if (index >= residues_.size())
      throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, static_cast<long long>(index),
                                     static_cast<long long>(residues_.size()));
    if (name.empty())
    {
      setModification(index, static_cast<const ResidueModification*>(nullptr));
      return;
    }
    auto resolved = ModificationsDB::getInstance().resolve(name, residues_[index]->getOneLetterCode(), index == 0,
                                                           index + 1 == residues_.size());
    switch (resolved.placement)
    {
      case ModificationsDB::Placement::N_TERMINUS: n_term_mod_ = resolved.modification; break;
      case ModificationsDB::Placement::C_TERMINUS: c_term_mod_ = resolved.modification; break;
      default: setModification(index, resolved.modification);
    }
  }

  void AASequence::setModification(size_t index, const ResidueModification* modification)
  {
    if (index >= residues_.size())
      throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, static_cast<long long>(index),
                                     static_cast<long long>(residues_.size()));
    // Other sequences may point to the same residue, so only this sequence's pointer is exchanged.
    residues_[index] = ResidueDB::getInstance().getModifiedResidue(*residues_[index], modification);
  }

  void AASequence::setNTerminalModification(const String& name)
  {
    n_term_mod_ = name.empty() ? nullptr : ModificationsDB::getInstance().terminal(name, true);
  }

  void AASequence::setCTerminalModification(const String& name)
  {
    c_term_mod_ = name.empty() ? nullptr : ModificationsDB::getInstance().terminal(name, false);
  }

  // Fills only places that are still free: a terminus or residue that already has a modification
  // keeps it, so the order of calls matters when two modifications fit the same place. The address
  // of the argument is stored for a terminus, so the modification must outlive the sequence.
  void AASequence::applyFixedModification(const ResidueModification& modification)
  {
    if (modification.isTerminal())
    {
      if (modification.isNTerminal() && !n_term_mod_) n_term_mod_ = &modification;
      if (modification.isCTerminal() && !c_term_mod_) c_term_mod_ = &modification;
      return;
    }
    for (size_t i = 0; i < residues_.size(); ++i)
    {
      if (residues_[i]->isModified() || residues_[i]->getOneLetterCode() != modification.getOrigin()) continue;
      // A residue modification can also be tied to an end of the peptide, in which case only the
      // first or last residue qualifies.
      if (modification.isNTerminal() && i != 0) continue;
      if (modification.isCTerminal() && i + 1 != residues_.size()) continue;
      setModification(i, &modification);
    }
  }

  // Decides whether a fragment type carries the N-terminal modification. Together with
  // includesCTerminus_ it lets Full count both modifications, a b ion only the N-terminal one, a y
  // ion only the C-terminal one, and Internal neither.
  bool AASequence::includesNTerminus_(Residue::ResidueType type) const
  {
    return type == Residue::Full || type == Residue::NTerminal || type == Residue::AIon || type == Residue::BIon ||
           type == Residue::CIon;
  }

  bool AASequence::includesCTerminus_(Residue::ResidueType type) const
  {
    return type == Residue::Full || type == Residue::CTerminal || type == Residue::XIon || type == Residue::YIon ||
           type == Residue::ZIon;
  }

  double AASequence::getMonoWeight(Residue::ResidueType type, int charge) const
  {
    // The terminal groups are added once for the whole chain, which is why each residue is then
    // taken in its Internal form. Using full residue weights would count those groups again for
    // every residue.
    double mass = Residue::getTerminalFormula(type).getMonoWeight();
    for (const Residue* residue : residues_) mass += residue->getMonoWeight(Residue::Internal);
    if (n_term_mod_ && includesNTerminus_(type)) mass += n_term_mod_->getDiffMonoMass();
    if (c_term_mod_ && includesCTerminus_(type)) mass += c_term_mod_->getDiffMonoMass();
    // A negative charge subtracts protons, so the result is the mass of the ion and not yet
    // divided by the charge.
    return mass + charge * EmpiricalFormula::PROTON_MASS;
  }

  double AASequence::getAverageWeight(Residue::ResidueType type, int charge) const
  {
    double mass = Residue::getTerminalFormula(type).getAverageWeight();
    for (const Residue* residue : residues_) mass += residue->getAverageWeight(Residue::Internal);
    if (n_term_mod_ && includesNTerminus_(type)) mass += n_term_mod_->getDiffAverageMass();
    if (c_term_mod_ && includesCTerminus_(type)) mass += c_term_mod_->getDiffAverageMass();
    return mass + charge * EmpiricalFormula::PROTON_MASS;
  }

  double AASequence::getMZ(int charge, Residue::ResidueType type) const
  {
    const double weight = getMonoWeight(type, charge);
    // The weight already includes the charge's protons. A mass of 1000 at charge 2 gives (1000 + 2
    // * 1.00728) / 2 = 501.00728, and at charge -2 it gives 498.99272, the absolute value keeping
    // the result positive. Charge 0 returns the plain mass and avoids a division by zero.
    return charge == 0 ? weight : weight / std::abs(charge);
  }

  EmpiricalFormula AASequence::getFormula(Residue::ResidueType type, int charge) const
  {
    EmpiricalFormula formula = Residue::getTerminalFormula(type);
    for (const Residue* residue : residues_) formula += residue->getFormula();
    if (n_term_mod_ && includesNTerminus_(type)) formula += n_term_mod_->getDiffFormula();
    if (c_term_mod_ && includesCTerminus_(type)) formula += c_term_mod_->getDiffFormula();
    // The charge is expressed as added H, or removed H if negative, whereas the weight methods use
    // the proton mass.
    return formula + EmpiricalFormula("H") * charge;
  }

  AASequence AASequence::getSubsequence(size_t index, size_t count) const
  {
    // Comparing count with the remaining length avoids a wrap-around of index + count. With 7
    // residues, index 3 and count 5 fail because 5 > 4, while index 7 with count 0 is allowed and
    // gives no residues.
    if (index > residues_.size() || count > residues_.size() - index)
      throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, static_cast<long long>(index + count),
                                     static_cast<long long>(residues_.size()));
    AASequence part;
    part.residues_.assign(residues_.begin() + index, residues_.begin() + index + count);
    // A terminal modification goes along only if the part reaches that end, so an inner piece has
    // neither.
    if (index == 0) part.n_term_mod_ = n_term_mod_;
    if (index + count == residues_.size()) part.c_term_mod_ = c_term_mod_;
    return part;
  }

  AASequence AASequence::getPrefix(size_t count) const { return getSubsequence(0, count); }

  AASequence AASequence::getSuffix(size_t count) const
  {
    // Needs its own check before the subtraction below, which would otherwise wrap around to a
    // huge index.
    if (count > residues_.size())
      throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, static_cast<long long>(count),
                                     static_cast<long long>(residues_.size()));
    return getSubsequence(residues_.size() - count, count);
  }
}
