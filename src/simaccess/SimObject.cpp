#include "simaccess/SimObject.h"

#include <exception>

#include "platform/AutomationError.h"
#include "simaccess/ServerCall.h"
#include "simaccess/SimDatabase.h"
#include "transfer/AttributeWriters.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

using trace::Op;
using trace::TraceQuery;

void SimObject::SetObject(std::shared_ptr<ISimObject> obj, const std::string& strClassName,
                          const std::string& strName) {
  serverObj_ = std::move(obj);
  className_ = strClassName;
  objectId_ = strName;
}

// Leaves serverObj_ as it was. The replay path never touches serverObj_, so there the two names
// and the parent are enough.
void SimObject::SetObjectInfo(const std::string& strClassName, const std::string& strName) {
  className_ = strClassName;
  objectId_ = strName;
}

ISimObject& SimObject::server(const char* call) const { return deref(serverObj_, call); }

TraceQuery SimObject::query(Op op, std::initializer_list<std::string_view> values) const {
  return trace::ObjectQuery(op, className_, objectId_, values);
}

Variant SimObject::replay(Op op, std::initializer_list<std::string_view> values) const {
  SimDatabase& parent = deref(parent_, "SimObject: parent");
  const trace::OpShape& s = trace::Shape(op);
  // Borrows className_, objectId_ and the caller's texts instead of copying them, so it must not
  // outlive this call. Object operations have at most two values of their own, so at most four of
  // the six slots are filled.
  trace::QueryView q;
  q.op = op;
  q.values[q.count++] = className_;
  q.values[q.count++] = objectId_;
  // Has to stand before the loop: query() throws on a wrong count, whereas the loop would write a
  // list that is too long past the end of the array.
  if (values.size() != s.count) query(op, values);  // raises: the call's shape is wrong
  for (std::string_view v : values) q.values[q.count++] = v;
  return parent.ReplayObjectCall(q);
}

void SimObject::traceCall(const TraceQuery& q, std::string_view returnText,
                          int returnType) const {
  // Without a current reader nothing is recorded, but the caller still gets its result.
  if (!Context().currentReader) return;
  // With no parent to add a tag, the query is written as it was built.
  AppendTraceLine(trace::ObjectLine(parent_ ? parent_->TagQuery(q) : q, returnText, returnType));
}

void SimObject::traceRefusal(const TraceQuery& q, const AutomationError& error) const {
  if (!Context().currentReader) return;
  AppendTraceLine(
      trace::ErrorLine(parent_ ? parent_->TagQuery(q) : q, error.number(), error.description()));
}

Variant SimObject::GetAttribute(const std::string& strPropName, const Variant& vIndex) {
  Variant value;
  try {
    const int32_t index = vIndex.isEmpty() ? trace::kNoIndex : vIndex.toInt32();
    const std::string indexText = std::to_string(index);
    if (debug_) {
      value = replay(Op::GetAttribute, {strPropName, indexText});
      return value;
    }
    ISimObject& s = server("GetAttribute");
    const TraceQuery q = query(Op::GetAttribute, {strPropName, indexText});
    value = CallServer(
        [&] {
          return index == trace::kNoIndex ? s.GetAttribute(strPropName)
                                          : s.GetAttribute(strPropName, Variant(index));
        },
        refused(q));
    // A value with no text form (a whole vector, an object) cannot be traced
    // and takes the failure path below, which still hands it back.
    const std::string text = value.toText();
    traceCall(q, text, value.typeCode());
    return value;
  } catch (const std::exception&) {
    // The new activation is only for the trace and the log; this wrapper
    // goes on with its own server object.
    std::shared_ptr<ISimObject> reactivated = weak_from_this().lock();
    ReportAttributeError(reactivated, className_, objectId_, strPropName);
    return value;
  }
}

std::string SimObject::GetAttributeUOM(const std::string& strPropName) {
  if (debug_) {
    const Variant v = replay(Op::GetAttributeUOM, {strPropName});
    return v.isEmpty() ? std::string() : v.toText();
  }
  ISimObject& s = server("GetAttributeUOM");
  const TraceQuery q = query(Op::GetAttributeUOM, {strPropName});
  std::string unit = CallServer([&] { return s.GetAttributeUOM(strPropName); }, refused(q));
  traceCall(q, unit, trace::kReturnTypeText);
  return unit;
}

std::string SimObject::GetAttributeDataType(const std::string& strPropName) {
  if (debug_) {
    const Variant v = replay(Op::GetAttributeDataType, {strPropName});
    return v.isEmpty() ? std::string() : v.toText();
  }
  ISimObject& s = server("GetAttributeDataType");
  const TraceQuery q = query(Op::GetAttributeDataType, {strPropName});
  std::string type = CallServer([&] { return s.GetAttributeDataType(strPropName); }, refused(q));
  traceCall(q, type, trace::kReturnTypeText);
  return type;
}

int16_t SimObject::Status() {
  if (debug_) {
    const Variant v = replay(Op::Status, {});
    return v.isEmpty() ? int16_t{0} : v.toInt16();
  }
  ISimObject& s = server("Status");
  const TraceQuery q = query(Op::Status, {});
  const int16_t status = CallServer([&] { return s.Status(); }, refused(q));
  traceCall(q, std::to_string(status), trace::kReturnTypeInt16);
  return status;
}

int16_t SimObject::UnitCount(const std::string& strPropName) {
  if (debug_) {
    const Variant v = replay(Op::UnitCount, {strPropName});
    return v.isEmpty() ? int16_t{0} : v.toInt16();
  }
  ISimObject& s = server("UnitCount");
  const TraceQuery q = query(Op::UnitCount, {strPropName});
  const int16_t count = CallServer([&] { return s.UnitCount(strPropName); }, refused(q));
  traceCall(q, std::to_string(count), trace::kReturnTypeInt16);
  return count;
}

}  // namespace qxsim
