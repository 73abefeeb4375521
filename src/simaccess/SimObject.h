#pragma once
// The object wrapper: every object the database wrapper activates reaches
// its users as one of these, in the wrapper's mode. Recording forwards the
// five attribute calls to the server's object and writes each, with its
// result, as an Object element of the call trace; replay answers them from
// the parent database wrapper's trace. The wrapper holds its parent for its
// whole life.
//
// A call the server refuses is recorded as an element with the error in
// place of the answer; replay raises that error at that call.
//
// GetAttribute never raises to its caller: any failure inside it (server
// error, a value with no text form, a malformed recorded element) writes the
// access-error block, activates the object again through the current
// reader's database (that new wrapper is dropped; this one goes on with its
// own server object) and returns what it had read, empty when the read
// itself failed. Only an error inside that failure path reaches the caller.
// The other four calls catch nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "simaccess/TraceFormat.h"
#include "transfer/LossReport.h"

namespace qxsim {

class SimDatabase;

class SimObject : public ISimObject,
                  public NamedObject,
                  public std::enable_shared_from_this<SimObject> {
 public:
  SimObject() = default;

  // vIndex: empty, or an element index (converted to 32 bits; -1 counts as no
  // index).
  Variant GetAttribute(const std::string& strPropName, const Variant& vIndex = Variant()) override;
  std::string GetAttributeUOM(const std::string& strPropName) override;
  std::string GetAttributeDataType(const std::string& strPropName) override;
  int16_t Status() override;
  int16_t UnitCount(const std::string& strPropName) override;

  // Set up by the database wrapper right after creation; nobody else calls
  // these.
  void SetObject(std::shared_ptr<ISimObject> obj, const std::string& strClassName,
                 const std::string& strName);
  void SetDebug(bool mode) { debug_ = mode; }
  void SetParent(std::shared_ptr<SimDatabase> parent) { parent_ = std::move(parent); }
  void SetObjectInfo(const std::string& strClassName, const std::string& strName);

  const std::string& ClassName() const override { return className_; }
  const std::string& ObjectId() const override { return objectId_; }

 private:
  trace::TraceQuery query(trace::Op op, std::initializer_list<std::string_view> values) const;
  Variant replay(trace::Op op, std::initializer_list<std::string_view> values) const;
  void traceCall(const trace::TraceQuery& q, std::string_view returnText, int returnType) const;
  // A call the server refused (see ServerCall.h).
  void traceRefusal(const trace::TraceQuery& q, const AutomationError& error) const;
  auto refused(const trace::TraceQuery& q) const {
    return [this, &q](const AutomationError& e) { traceRefusal(q, e); };
  }
  ISimObject& server(const char* call) const;

  // State, in the order of the automation class.
  std::shared_ptr<ISimObject> serverObj_;
  bool debug_ = false;
  std::shared_ptr<SimDatabase> parent_;
  std::string className_;
  std::string objectId_;
};

}  // namespace qxsim
