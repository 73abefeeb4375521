#include "simaccess/TraceFormat.h"

#include "platform/AutomationError.h"

namespace qxsim::trace {

namespace {

using namespace attr;

// One row per operation, in the order of Op.
constexpr std::array<OpShape, kOpCount> kShapes = {{
    {Op::GetObjectCount, Element::Database, "GetObjectCount", 1, {kClassName}},
    {Op::GetObjectNames, Element::Database, "GetObjectNames", 2, {kClassName, kIndex}},
    {Op::ObjectExists, Element::Database, "ObjectExists", 2, {kClassName, kName}},
    {Op::ActivateObject, Element::Database, "ActivateObject", 2, {kClassName, kName}},
    {Op::CreateObject, Element::Database, "CreateObject", 2, {kClassName, kName}},
    {Op::CopyTrayToStream, Element::Database, "CopyTrayToStream", 6,
     {kColumnName, kTray, kPhase, kSubPhase, kNet, kStreamName}},
    {Op::CalculateStreamProps, Element::Database, "CalculateStreamProps", 1, {kStreamName}},
    {Op::GetAttribute, Element::Object, "GetAttribute", 2, {kPropName, kIndex}},
    {Op::GetAttributeUOM, Element::Object, "GetAttributeUOM", 1, {kPropName}},
    {Op::GetAttributeDataType, Element::Object, "GetAttributeDataType", 1, {kPropName}},
    {Op::Status, Element::Object, "Status", 0, {}},
    {Op::UnitCount, Element::Object, "UnitCount", 1, {kPropName}},
}};

constexpr bool shapesInOpOrder() {
  for (size_t i = 0; i < kShapes.size(); ++i)
    if (static_cast<size_t>(kShapes[i].op) != i) return false;
  return true;
}
static_assert(shapesInOpOrder(), "kShapes rows must follow the order of Op");

[[noreturn]] void badQuery(const OpShape& s, const char* why) {
  throw AutomationError(err::kInvalidProcedureCall,
                        std::string("Invalid procedure call (trace query ") +
                            std::string(s.function) + ": " + why + ")");
}

void appendQueryPairs(std::string& out, const TraceQuery& q, size_t from) {
  const QueryNames n = NamesOf(q.op, q.tagged);
  for (size_t i = from; i < q.count; ++i) {
    if (i > from) out += ' ';
    AppendPair(out, n.names[i], q.values[i]);
  }
}

}  // namespace

const OpShape& Shape(Op op) { return kShapes[static_cast<size_t>(op)]; }

std::optional<Op> FindOp(Element element, std::string_view function) {
  for (const OpShape& s : kShapes)
    if (s.element == element && s.function == function) return s.op;
  return std::nullopt;
}

QueryNames NamesOf(Op op, bool tagged) {
  const OpShape& s = Shape(op);
  QueryNames n;
  auto push = [&n](std::string_view name) { n.names[n.count++] = name; };
  if (s.element == Element::Object) {
    push(kClassName);
    push(kName);
    if (tagged) {
      push(kColumn);
      push(kTrayNo);
    }
  }
  for (size_t i = 0; i < s.count; ++i) push(s.names[i]);
  return n;
}

TraceQuery DatabaseQuery(Op op, std::initializer_list<std::string_view> opValues) {
  const OpShape& s = Shape(op);
  if (s.element != Element::Database) badQuery(s, "not a database call");
  if (opValues.size() != s.count) badQuery(s, "wrong number of values");
  TraceQuery q;
  q.op = op;
  for (std::string_view v : opValues) q.values[q.count++] = std::string(v);
  return q;
}

TraceQuery ObjectQuery(Op op, std::string_view className, std::string_view objectId,
                       std::initializer_list<std::string_view> opValues) {
  const OpShape& s = Shape(op);
  if (s.element != Element::Object) badQuery(s, "not an object call");
  if (opValues.size() != s.count) badQuery(s, "wrong number of values");
  TraceQuery q;
  q.op = op;
  q.values[q.count++] = std::string(className);
  q.values[q.count++] = std::string(objectId);
  for (std::string_view v : opValues) q.values[q.count++] = std::string(v);
  return q;
}

TraceQuery WithTag(const TraceQuery& untagged, std::string_view column, int16_t trayNo) {
  if (untagged.tagged || untagged.element() != Element::Object) return untagged;
  TraceQuery q;
  q.op = untagged.op;
  q.tagged = true;
  q.values[q.count++] = untagged.values[0];
  q.values[q.count++] = untagged.values[1];
  q.values[q.count++] = std::string(column);
  q.values[q.count++] = std::to_string(trayNo);
  for (size_t i = 2; i < untagged.count; ++i) q.values[q.count++] = untagged.values[i];
  return q;
}

TraceQuery WithoutTag(const TraceQuery& tagged) {
  if (!tagged.tagged) return tagged;
  TraceQuery q;
  q.op = tagged.op;
  q.values[q.count++] = tagged.values[0];
  q.values[q.count++] = tagged.values[1];
  for (size_t i = 4; i < tagged.count; ++i) q.values[q.count++] = tagged.values[i];
  return q;
}

void AppendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (u == 0) break;  // XML has no way to carry NUL
        if (u < 0x20) {
          out += "&#";
          if (u >= 10) out += static_cast<char>('0' + u / 10);
          out += static_cast<char>('0' + u % 10);
          out += ';';
        } else {
          out += c;
        }
    }
  }
}

std::string Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendEscaped(out, value);
  return out;
}

void AppendPair(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  AppendEscaped(out, value);
  out += '"';
}

std::string SimFileOpenLine(std::string_view fileName) {
  std::string line = "<";
  line += kSimFileElement;
  line += ' ';
  AppendPair(line, kFilename, fileName);
  line += '>';
  return line;
}

std::string TagText(std::string_view column, int16_t trayNo) {
  std::string t;
  AppendPair(t, kColumn, column);
  t += ' ';
  AppendPair(t, kTrayNo, std::to_string(trayNo));
  t += ' ';
  return t;
}

std::string DatabaseLine(const TraceQuery& call, std::string_view returnText) {
  const OpShape& s = Shape(call.op);
  if (s.element != Element::Database) badQuery(s, "not a database call");
  std::string line;
  line.reserve(96);
  line += '<';
  line += kDatabaseElement;
  line += ' ';
  AppendPair(line, kFunction, s.function);
  line += ' ';
  appendQueryPairs(line, call, 0);
  line += call.op == Op::ActivateObject ? " Return = \"" : " Return=\"";
  AppendEscaped(line, returnText);
  line += "\"/>";
  return line;
}

std::string ObjectLine(const TraceQuery& call, std::string_view returnText, int returnType) {
  const OpShape& s = Shape(call.op);
  if (s.element != Element::Object) badQuery(s, "not an object call");
  std::string line;
  line.reserve(128);
  line += '<';
  line += kObjectElement;
  line += ' ';
  AppendPair(line, kFunction, s.function);
  line += ' ';
  AppendPair(line, kClassName, call.values[0]);
  line += ' ';
  AppendPair(line, kName, call.values[1]);
  line += ' ';
  size_t first = 2;
  if (call.tagged) {
    AppendPair(line, kColumn, call.values[2]);
    line += ' ';
    AppendPair(line, kTrayNo, call.values[3]);
    line += ' ';
    first = 4;
  }
  if (call.count > first) {
    appendQueryPairs(line, call, first);
    line += ' ';
  }
  AppendPair(line, kReturn, returnText);
  line += ' ';
  AppendPair(line, kReturnType, std::to_string(returnType));
  line += "/>";
  return line;
}

}  // namespace qxsim::trace
