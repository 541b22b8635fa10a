#pragma once

#include <Tarvex/DATASTRUCTURES/Param.h>

namespace Tarvex
{
  /// Base of the classes that are configured through parameters (filters, pickers, fitters).
  ///
  /// A derived class registers its defaults in its constructor and then copies them into the
  /// parameters:
  /// \code
  ///   MyFilter::MyFilter() : DefaultParamHandler("MyFilter")
  ///   {
  ///     defaults_.setValue("width", 0.2, "Width of the window.");
  ///     defaults_.setMinFloat("width", 0.0);
  ///     defaultsToParam_();   // param_ = defaults_, then updateMembers_()
  ///   }
  ///   void MyFilter::updateMembers_() { width_ = param_.getValue("width"); }
  /// \endcode
  /// setParameters() fills what the caller left out from the defaults, checks names, types and
  /// restrictions against the defaults and then calls updateMembers_(), so that members cached
  /// from the parameters stay in step. Parameters below a name in `subsections_` are handed on
  /// to other handlers and are not checked here.
  class DefaultParamHandler
  {
  public:
    explicit DefaultParamHandler(const String& name);
    DefaultParamHandler(const DefaultParamHandler&) = default;
    DefaultParamHandler& operator=(const DefaultParamHandler&) = default;
    virtual ~DefaultParamHandler();

    /// Takes `param` as the new parameters: missing entries come from the defaults; an unknown
    /// name is reported on Log_warn; a value of the wrong type or one that breaks a restriction
    /// throws Exception::InvalidParameter (and leaves the parameters as they were).
    void setParameters(const Param& param);
    const Param& getParameters() const { return param_; }
    const Param& getDefaults() const { return defaults_; }

    const String& getName() const { return error_name_; }
    void setName(const String& name) { error_name_ = name; }
    const StringList& getSubsections() const { return subsections_; }

    bool operator==(const DefaultParamHandler& other) const;

  protected:
    /// Called whenever the parameters change; derived classes read their members from param_.
    virtual void updateMembers_();
    /// param_ := defaults_ (with the checks of setParameters), then updateMembers_().
    void defaultsToParam_();

    Param param_;
    Param defaults_;
    /// Prefixes ("fitter:") whose parameters other handlers check.
    StringList subsections_;
    /// The name used in messages.
    String error_name_;
    /// Whether setParameters compares with the defaults at all.
    bool check_defaults_ = true;
  };
}
