#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A person to contact about the data.
  class ContactPerson : public MetaInfoInterface
  {
  public:
    const String& getFirstName() const { return first_name_; }
    void setFirstName(const String& name) { first_name_ = name; }
    const String& getLastName() const { return last_name_; }
    void setLastName(const String& name) { last_name_ = name; }
    const String& getInstitution() const { return institution_; }
    void setInstitution(const String& institution) { institution_ = institution; }
    const String& getEmail() const { return email_; }
    void setEmail(const String& email) { email_ = email; }
    const String& getURL() const { return url_; }
    void setURL(const String& url) { url_ = url; }
    const String& getAddress() const { return address_; }
    void setAddress(const String& address) { address_ = address; }

    const String& getContactInfo() const { return contact_info_; }
    void setContactInfo(const String& info) { contact_info_ = info; }

    /// Full name as "last name, first name".
    String getName() const { return first_name_.empty() ? last_name_ : last_name_ + ", " + first_name_; }
    /// Splits "last, first" at the first comma, or "first last" at the last blank.
    void setName(const String& name);

    bool operator==(const ContactPerson& other) const = default;

  private:
    String first_name_;
    String last_name_;
    String institution_;
    String email_;
    String url_;
    String address_;
    String contact_info_;
  };
}
