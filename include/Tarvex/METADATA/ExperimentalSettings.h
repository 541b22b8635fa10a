/*
 * Gathers the description of a run into one value object that holds its parts by value. One base
 * supplies the meta values, the other the document identifier and the loaded file's path and type.
 * Lists and nested objects can be swapped whole through setters or edited in place through
 * non-const getters, and both routes reach the same members.
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/METADATA/ContactPerson.h>
#include <Tarvex/METADATA/DocumentIdentifier.h>
#include <Tarvex/METADATA/Instrument.h>
#include <Tarvex/METADATA/ProteinIdentification.h>
#include <Tarvex/METADATA/Sample.h>
#include <Tarvex/METADATA/SourceFile.h>

#include <vector>

namespace Tarvex
{
  /// Metadata of a whole measurement; its meta values are the run's meta values.
  class ExperimentalSettings : public MetaInfoInterface, public DocumentIdentifier
  {
  public:
    const std::vector<SourceFile>& getSourceFiles() const { return source_files_; }
    // The reference is to the stored list itself. Adding files may reallocate it, so element
    // references taken earlier must not be used afterwards.
    std::vector<SourceFile>& getSourceFiles() { return source_files_; }
    void setSourceFiles(const std::vector<SourceFile>& files) { source_files_ = files; }
    const std::vector<ContactPerson>& getContacts() const { return contacts_; }
    std::vector<ContactPerson>& getContacts() { return contacts_; }
    void setContacts(const std::vector<ContactPerson>& contacts) { contacts_ = contacts; }
    const Instrument& getInstrument() const { return instrument_; }
    Instrument& getInstrument() { return instrument_; }
    void setInstrument(const Instrument& instrument) { instrument_ = instrument; }
    const Sample& getSample() const { return sample_; }
    Sample& getSample() { return sample_; }
    void setSample(const Sample& sample) { sample_ = sample; }

    const DateTime& getDateTime() const { return date_time_; }
    void setDateTime(const DateTime& date) { date_time_ = date; }
    const String& getComment() const { return comment_; }
    void setComment(const String& comment) { comment_ = comment; }
    const String& getFractionIdentifier() const { return fraction_identifier_; }
    void setFractionIdentifier(const String& id) { fraction_identifier_ = id; }

    /// The search runs whose peptide identifications the spectra carry.
    const std::vector<ProteinIdentification>& getProteinIdentifications() const { return protein_ids_; }
    // Spectra refer to these runs by identifier. Changing an identifier here needs the same change
    // in the PeptideIdentification objects that name it, or the link is lost.
    std::vector<ProteinIdentification>& getProteinIdentifications() { return protein_ids_; }
    void setProteinIdentifications(const std::vector<ProteinIdentification>& ids) { protein_ids_ = ids; }

    // Both bases take part in the comparison, including the loaded file path: the same content
    // loaded from two paths compares unequal.
    bool operator==(const ExperimentalSettings& other) const = default;

  private:
    std::vector<SourceFile> source_files_;
    std::vector<ContactPerson> contacts_;
    Instrument instrument_;
    Sample sample_;
    DateTime date_time_;
    String comment_;
    String fraction_identifier_;
    std::vector<ProteinIdentification> protein_ids_;
  };
}
