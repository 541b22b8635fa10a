#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// Identifier of a document and the path and type of the file it was loaded from.
  class DocumentIdentifier
  {
  public:
    virtual ~DocumentIdentifier() = default;

    const String& getIdentifier() const { return identifier_; }
    void setIdentifier(const String& id) { identifier_ = id; }

    const String& getLoadedFilePath() const { return loaded_file_path_; }
    void setLoadedFilePath(const String& path) { loaded_file_path_ = path; }

    /// The type is taken from the file name's extension, lower-cased ("mzml", "featurexml").
    const String& getLoadedFileType() const { return loaded_file_type_; }
    void setLoadedFileType(const String& filename);

    bool operator==(const DocumentIdentifier& other) const = default;

  private:
    String identifier_;
    String loaded_file_path_;
    String loaded_file_type_;
  };
}
