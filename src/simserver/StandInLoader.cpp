// Reading a database document into the stand-in's model. Every mistake in a
// document is reported with its place ("classes.Stream.S1.Temperature: …"),
// so a fixture that does not say what its author meant fails loudly instead
// of answering something else.
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "simserver/IndexedJson.h"
#include "simserver/StandInModel.h"

namespace qxsim::simserver {
namespace {

using Json = IndexedJson;

// Counts open objects and arrays together. The 32nd nested container is still accepted and the
// 33rd fails, because enter() tests the count before the new frame is pushed.
constexpr int kMaxDepth = 32;  // far beyond the format's own nesting

// An empty place stands for the document as a whole, so the message then goes out without a
// prefix. Being noreturn, it may end a switch case or a non-void function, as in naturalValue and
// automationTypeOf, with no return after it.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw DatabaseFormatError(where.empty() ? what : where + ": " + what);
}

// At the top level the key stands alone, so no place starts with a dot: child("", "classes") gives
// "classes", and child("classes", "Stream") gives "classes.Stream".
std::string child(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

// First pass over the text: syntax, nesting depth and repeated keys, which
// the DOM parser would silently fold into one (the last would win).
class Validator {
 public:
  // Returning true tells the parser to go on. Scalars open no frame and carry no key, so there is
  // nothing to check in them on this pass; their types are judged later, on the DOM.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    enter();
    frames_.push_back(Frame{true, {}, ""});
    return true;
  }
  // The parser reports a key only inside an open object, so frames_ has a last element here. When
  // a repeat is found, f.current still holds the key before it, so path(false) leaves that one out
  // and the message names the enclosing object.
  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    if (!f.keys.insert(k).second) fail(path(false), "the key \"" + k + "\" is given twice");
    f.current = k;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  // Arrays get a frame as well, so that they count towards the depth and pushes and pops stay
  // paired. They hold no keys, and path() writes them as "[]" without an index.
  bool start_array(std::size_t) {
    enter();
    frames_.push_back(Frame{false, {}, "[]"});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  // Throwing here ends the parse and turns the library's error into the loader's own type. The
  // library's text already tells the position, so no path is put in front.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    throw DatabaseFormatError(ex.what());
  }

 private:
  // One open object or array. The keys seen so far belong to the frame, so the same key may appear
  // again in a sibling or nested object without being taken for a repeat.
  struct Frame {
    bool isObject;
    std::set<std::string> keys;
    std::string current;
  };
  // Must run before the new frame is pushed: path() then ends at the key whose value goes too
  // deep, and the size is that of the containers already open.
  void enter() {
    if (frames_.size() >= static_cast<size_t>(kMaxDepth))
      fail(path(), "nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }
  // Where the parser is; without the innermost key when that is the one
  // being complained about.
  std::string path(bool withInnermostKey = true) const {
    std::string p;
    // Walks from the outermost container inwards. With "trays", "C1", a list and "tray" open, p
    // grows from "trays" to "trays.C1", then "trays.C1[]", and ends as "trays.C1[].tray". An
    // object whose first key has not been read yet adds nothing.
    for (size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (!f.isObject) p += "[]";
      else if (!f.current.empty() && (withInnermostKey || i + 1 < frames_.size())) p = child(p, f.current);
    }
    return p;
  }
  std::vector<Frame> frames_;
};

// A "\\u" escape's four hex digits at `at` as a number, or -1.
int escapeAt(const std::string& text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int v = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Where the first unpaired surrogate escape ("\\uD800" without its low half,
// or a low half alone) at or after `from` begins, or npos; `inString` when
// `from` is inside a JSON string.
size_t loneSurrogateAt(const std::string& text, size_t from, bool inString = false) {
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
    } else if (c == '\\') {
      const int unit = escapeAt(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int low = escapeAt(text, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 11;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) return i;
      ++i;  // the escaped character, a quote or a backslash among them
    }
  }
  return std::string::npos;
}

// Whether the brackets of a JSON text (outside its strings) nest deeper
// than `most`.
bool nestedDeeperThan(const std::string& text, int most) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > most) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

Json parseDocument(const std::string& given, bool faultsOnly) {
  std::string replaced;
  if (loneSurrogateAt(given, 0) != std::string::npos) {
    replaced = given;
    replaceLoneSurrogates(replaced);
  }
  const std::string& text = replaced.empty() ? given : replaced;
  if (!faultsOnly && !nestedDeeperThan(text, kMaxDepth)) {
    // A sound document is parsed once: the members' map counts the names
    // given twice, the scan above the nesting. Any fault, and the text goes
    // through the validating pass, which names it.
    Json::object_t::repeatedNames() = 0;
    Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_discarded() && Json::object_t::repeatedNames() == 0) return doc;
  }
  Validator v;
  Json::sax_parse(text, &v);
  if (!faultsOnly) return Json::parse(text);
  // Only the faults are wanted: drop everything else while parsing, so a
  // large database read as a configuration file costs no DOM.
  Json::parser_callback_t keepFaults = [](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1) return parsed == "faults";
    return true;
  };
  return Json::parse(text, keepFaults);
}

void expectObject(const Json& j, const std::string& where) {
  if (!j.is_object()) fail(where, "expected a JSON object");
}

// Turns a misspelt key into an error instead of a setting that is silently ignored. The comparison
// is case-sensitive. Callers make sure first that j is an object, because key() is not available
// on the elements of an array.
void checkKeys(const Json& j, const std::string& where, std::initializer_list<const char*> allowed) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || it.key() == a;
    if (!ok) fail(child(where, it.key()), "unknown key");
  }
}

std::string textOf(const Json& j, const std::string& where) {
  if (!j.is_string()) fail(where, "expected a text");
  return j.get<std::string>();
}

// The bounds must lie within 32 bits, as the result is narrowed at the end, and hi must not be
// negative because it is compared as unsigned. A number written with a fraction, such as 1.0, is
// not whole here.
int32_t wholeOf(const Json& j, const std::string& where, int64_t lo, int64_t hi) {
  if (!j.is_number_integer()) fail(where, "expected a whole number");
  int64_t v = 0;
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    // Tested before the cast to signed. Otherwise 18446744073709551615 would turn into -1 and pass
    // a range such as -32768 to 32767.
    if (u > static_cast<uint64_t>(hi)) fail(where, "out of range");
    v = static_cast<int64_t>(u);
  } else {
    v = j.get<int64_t>();
  }
  if (v < lo || v > hi) fail(where, "out of range");
  return static_cast<int32_t>(v);
}

// ---- values -----------------------------------------------------------

enum class Kind { Integer, Real, Double, String, Other };

// The word is matched without regard to case, and one that is not known is no error: it becomes
// Other, whose values are taken as the JSON gives them.
Kind kindOf(const std::string& word) {
  const std::string u = toUpperAscii(word);
  if (u == "INTEGER") return Kind::Integer;
  if (u == "REAL") return Kind::Real;
  if (u == "DOUBLE") return Kind::Double;
  if (u == "STRING") return Kind::String;
  return Kind::Other;
}

// The value a JSON scalar stands for without a data type: whole numbers as
// the smallest integer that holds them, other numbers as doubles.
Variant naturalValue(const Json& j, const std::string& where) {
  switch (j.type()) {
    case Json::value_t::null: return Variant();
    case Json::value_t::boolean: return Variant(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // Large unsigned numbers are dealt with first, so that the signed read below cannot wrap. By
      // size, 12 becomes a 16-bit integer, 40000 a 32-bit one and 3000000000 a double.
      if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
        return Variant(j.get<double>());
      const int64_t v = j.get<int64_t>();
      if (v >= INT16_MIN && v <= INT16_MAX) return Variant(static_cast<int16_t>(v));
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(j.get<double>());
    }
    case Json::value_t::number_float: return Variant(j.get<double>());
    case Json::value_t::string: return Variant(j.get<std::string>());
    // Lists and objects end here. Callers that accept a list take it apart first and pass its
    // elements one by one, so a list inside a list is refused.
    default: fail(where, "expected a number, a text, true/false or null");
  }
}

// Names are matched without regard to case. When this returns, the optional holds a value; a name
// outside the table raises an error that lists the accepted ones.
std::optional<VarType> automationTypeOf(const Json& j, const std::string& where) {
  const std::string name = textOf(j, where);
  static const std::pair<const char*, VarType> names[] = {
      {"I2", VarType::I2},         {"I4", VarType::I4},     {"R4", VarType::R4},
      {"R8", VarType::R8},         {"String", VarType::String}, {"Bool", VarType::Bool},
      {"Null", VarType::Null},     {"Empty", VarType::Empty}};
  for (const auto& [n, t] : names)
    if (equalsNoCase(name, n)) return t;
  fail(where, "unknown automation type \"" + name + "\" (I2, I4, R4, R8, String, Bool, Null, Empty)");
}

float toSingle(double d, const std::string& where) {
  // The negated comparison makes a NaN fail as well. The test has to come before the cast, because
  // converting a double beyond the range of float is undefined; 1e39 is refused here.
  if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) fail(where, "does not fit a single");
  return static_cast<float>(d);
}

// Gives v the automation type t. Null and Empty disregard the content of v. An AutomationError
// from a conversion knows nothing of the document, so it is raised again as a format error with
// the place.
Variant convertTo(const Variant& v, VarType t, const std::string& where) {
  try {
    switch (t) {
      case VarType::I2: return Variant(v.toInt16());
      case VarType::I4: return Variant(v.toInt32());
      case VarType::R4: return Variant(toSingle(v.toDouble(), where));
      case VarType::R8: return Variant(v.toDouble());
      case VarType::String: return Variant(v.toText());
      case VarType::Bool: return Variant(v.toBool());
      case VarType::Null: return Variant::null();
      default: return Variant();
    }
  } catch (const AutomationError& e) {
    fail(where, "cannot be held as that automation type: " + e.description());
  }
}

// Checks a value against its data type first and applies the automation type last. A STRING
// attribute with automation type I2 must therefore still be written as a text in the document.
Variant typedValue(const Json& j, Kind kind, std::optional<VarType> automation,
                   const std::string& where) {
  // A JSON null is accepted for any data type and skips both the check and the conversion. It
  // becomes an automation Null when that type was asked for, and an empty Variant otherwise, even
  // if the automation type is I4.
  if (j.is_null()) return automation == VarType::Null ? Variant::null() : Variant();
  Variant v;
  switch (kind) {
    case Kind::Integer:
      if (!j.is_number_integer()) fail(where, "an INTEGER value must be a whole number");
      v = naturalValue(j, where);
      // naturalValue falls back to a double for whole numbers beyond 32 bits, so a double at this
      // point means the number was too large. 70000 passes as a 32-bit integer and 3000000000
      // fails.
      if (v.type() == VarType::R8) fail(where, "an INTEGER value must fit 32 bits");
      break;
    case Kind::Real:
      if (!j.is_number()) fail(where, "a REAL value must be a number");
      v = Variant(toSingle(j.get<double>(), where));
      break;
    case Kind::Double:
      if (!j.is_number()) fail(where, "a DOUBLE value must be a number");
      v = Variant(j.get<double>());
      break;
    case Kind::String:
      if (!j.is_string()) fail(where, "a STRING value must be a text");
      v = Variant(j.get<std::string>());
      break;
    case Kind::Other: v = naturalValue(j, where); break;
  }
  return automation ? convertTo(v, *automation, where) : v;
}

// Computes what a declared attribute answers when an object does not hold it: the marker of its
// data type, converted to the automation type if one is declared. Data types outside the four
// known ones have no marker and give an empty value.
Variant missingValueOf(Kind kind, std::optional<VarType> automation) {
  Variant v;
  switch (kind) {
    case Kind::Integer: v = Variant(kMissingInteger); break;
    case Kind::Real: v = Variant(static_cast<float>(kMissingReal)); break;
    case Kind::Double: v = Variant(kMissingReal); break;
    case Kind::String: v = Variant(std::string()); break;
    case Kind::Other: return Variant();
  }
  if (!automation) return v;
  try {
    // The place is left empty because the error is caught right below and its text is not shown to
    // anyone.
    return convertTo(v, *automation, "");
  } catch (const DatabaseFormatError&) {
    return Variant();  // the override cannot hold the marker: no value at all
  }
}

// The data type word of an undeclared attribute, from its value.
std::string inferType(const Json& j, const std::string& where) {
  // Names the type of one element. Null returns nullptr, meaning it gives no hint, while
  // true/false, objects and nested lists cannot be inferred and fail.
  auto one = [&](const Json& e) -> const char* {
    if (e.is_number_integer()) return "INTEGER";
    if (e.is_number_float()) return "DOUBLE";
    if (e.is_string()) return "STRING";
    if (e.is_null()) return nullptr;
    fail(where, "a value of this kind needs a declared data type");
  };
  if (!j.is_array()) {
    const char* t = one(j);
    if (!t) fail(where, "a null value needs a declared data type");
    return t;
  }
  const char* type = nullptr;
  // Nulls are skipped and the other elements must agree, with integers widening to DOUBLE: [null,
  // 3] gives INTEGER, [1, 2.5] gives DOUBLE, and [1, "a"] fails. The words are compared as
  // std::string, since comparing the pointers would compare addresses.
  for (const Json& e : j) {
    const char* t = one(e);
    if (!t) continue;
    if (!type) type = t;
    else if (std::string(type) != t) {
      const bool numbers = (std::string(type) != "STRING") && (std::string(t) != "STRING");
      if (!numbers) fail(where, "a vector mixes texts and numbers");
      type = "DOUBLE";
    }
  }
  if (!type) fail(where, "a vector without values needs a declared data type");
  return type;
}

// Accepts a short form, a list form and an object form; the automation type can be given in the
// last one alone. The type word is stored as written and is not checked against the known words.
AttributeDecl parseDecl(const Json& j, const std::string& where) {
  AttributeDecl d;
  if (j.is_string()) {
    d.type = j.get<std::string>();
  } else if (j.is_array()) {
    if (j.empty() || j.size() > 2) fail(where, "expected [type] or [type, unit]");
    d.type = textOf(j[0], where + "[0]");
    if (j.size() == 2) d.uom = textOf(j[1], where + "[1]");
  } else if (j.is_object()) {
    checkKeys(j, where, {"type", "uom", "automationType"});
    if (!j.contains("type")) fail(where, "a declaration needs a \"type\"");
    d.type = textOf(j["type"], child(where, "type"));
    if (j.contains("uom")) d.uom = textOf(j["uom"], child(where, "uom"));
    if (j.contains("automationType"))
      d.automation = automationTypeOf(j["automationType"], child(where, "automationType"));
  } else {
    fail(where, "expected \"TYPE\", [\"TYPE\", \"UNIT\"] or an object");
  }
  // Worked out once per declaration, after the type and the automation type are settled, since it
  // depends on both.
  d.missing = missingValueOf(kindOf(d.type), d.automation);
  return d;
}

// Type, unit and automation type each follow the same precedence: what the attribute itself says,
// then the class declaration. With neither, the type is inferred from the value and the unit stays
// empty.
Attribute parseAttribute(const Json& j, const AttributeDecl* decl, const std::string& where) {
  Attribute a;
  std::optional<VarType> automation = decl ? decl->automation : std::nullopt;
  const Json* value = &j;
  static const Json kNull;
  if (j.is_object()) {
    checkKeys(j, where, {"type", "uom", "value", "automationType"});
    // An object without "value" counts as holding null. With a type, given here or declared, that
    // is accepted; without one, inferType fails because a null does not tell its type.
    value = j.contains("value") ? &j["value"] : &kNull;
    if (j.contains("automationType"))
      automation = automationTypeOf(j["automationType"], child(where, "automationType"));
    if (j.contains("type")) a.type = textOf(j["type"], child(where, "type"));
    else if (decl) a.type = decl->type;
    else a.type = inferType(*value, where);
    if (j.contains("uom")) a.uom = textOf(j["uom"], child(where, "uom"));
    else if (decl) a.uom = decl->uom;
  } else if (decl) {
    a.type = decl->type;
    a.uom = decl->uom;
  } else {
    a.type = inferType(j, where);
  }
  const Kind kind = kindOf(a.type);
  // The JSON alone decides whether the attribute is a vector; a declaration does not say. An empty
  // list is a vector without items if the type is known, and an error if it would have to be
  // inferred.
  if (value->is_array()) {
    a.isVector = true;
    a.items.reserve(value->size());
    for (size_t i = 0; i < value->size(); ++i)
      a.items.push_back(typedValue((*value)[i], kind, automation, where + "[" + std::to_string(i) + "]"));
  } else {
    a.scalar = typedValue(*value, kind, automation, where);
  }
  return a;
}

// Looks up each declaration in cls.schema by exact name, so the schema of the class must be filled
// before its objects are read. Attributes without a declaration are allowed and then have to
// explain themselves.
AttributeMap parseAttributes(const Json& j, const ClassData& cls, const std::string& where) {
  expectObject(j, where);
  AttributeMap m;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto d = cls.schema.find(it.key());
    m.emplace(it.key(), parseAttribute(it.value(), d == cls.schema.end() ? nullptr : &d->second,
                                       child(where, it.key())));
  }
  return m;
}

// Reads a group of attribute maps keyed by class. Asking for the class creates it when absent,
// which is why db is not const: naming a class here that the document has nowhere else adds it
// without objects.
ClassAttributes parseClassAttributes(const Json& j, DatabaseState& db, const std::string& where) {
  expectObject(j, where);
  ClassAttributes out;
  for (auto it = j.begin(); it != j.end(); ++it)
    out.emplace(it.key(), parseAttributes(it.value(), db.classNamed(it.key()), child(where, it.key())));
  return out;
}

// ---- faults -----------------------------------------------------------

enum Key : unsigned {
  // Each value is a separate bit, so one unsigned can hold the set of arguments a call can be
  // selected by: kClass | kIndex is 9, and testing it against kTray (32) gives 0.
  kClass = 1, kId = 2, kAttribute = 4, kIndex = 8, kColumn = 16, kTray = 32,
  kPhase = 64, kSubPhase = 128, kNet = 256, kStream = 512
};
// What a faked answer may be. None refuses a "result" altogether, while Nothing accepts null
// alone, for calls that otherwise hand out an object.
enum class ResultKind { None, Nothing, Boolean, Int16, Text, Value };

// Describes one call to the fault parser: its name, the bits of the arguments a fault may select
// on, and the kind of result it may answer.
struct CallShape {
  const char* call;
  unsigned keys;
  ResultKind result;
};

// The calls are kept in one table per group because a name can occur in two of them: "Status"
// exists for the application and for an object, with different keys.
constexpr CallShape kApplicationCalls[] = {
    {"Initialize", 0, ResultKind::None},
    {"Status", 0, ResultKind::Int16},
    {"OpenDatabase", 0, ResultKind::Nothing},
};
constexpr CallShape kDatabaseCalls[] = {
    {"GetObjectCount", kClass, ResultKind::Int16},
    {"GetObjectNames", kClass | kIndex, ResultKind::Text},
    {"ObjectExists", kClass | kId, ResultKind::Boolean},
    {"ActivateObject", kClass | kId, ResultKind::Nothing},
    {"CreateObject", kClass | kId, ResultKind::Nothing},
    {"CopyTrayToStream", kColumn | kTray | kPhase | kSubPhase | kNet | kStream, ResultKind::Boolean},
    {"CalculateStreamProps", kStream, ResultKind::Boolean},
};
constexpr CallShape kObjectCalls[] = {
    {"GetAttribute", kClass | kId | kAttribute | kIndex, ResultKind::Value},
    {"GetAttributeUOM", kClass | kId | kAttribute, ResultKind::Text},
    {"GetAttributeDataType", kClass | kId | kAttribute, ResultKind::Text},
    {"UnitCount", kClass | kId | kAttribute, ResultKind::Int16},
    {"Status", kClass | kId, ResultKind::Int16},
};

struct KeyName {
  const char* name;
  Key key;
};
// Maps the selector words of a fault to their bits. A new selector needs an entry here, a bit in
// the tables of the calls that have it, and a case in the switch of parseFaults.
constexpr KeyName kKeyNames[] = {
    {"class", kClass}, {"id", kId}, {"attribute", kAttribute}, {"index", kIndex},
    {"column", kColumn}, {"tray", kTray}, {"phase", kPhase}, {"subPhase", kSubPhase},
    {"net", kNet}, {"stream", kStream}};

// Checks a fault's "result" against what the call can answer, so that a fixture cannot make a call
// return a type its callers do not expect.
Variant resultValue(const Json& j, ResultKind kind, const std::string& where) {
  switch (kind) {
    case ResultKind::None: fail(where, "this call answers nothing; leave out \"result\"");
    case ResultKind::Nothing:
      if (!j.is_null()) fail(where, "the only result this call can be given is null (no object)");
      return Variant();
    case ResultKind::Boolean:
      if (!j.is_boolean()) fail(where, "expected true or false");
      return Variant(j.get<bool>());
    // The range passed to wholeOf is that of the cast, so the narrowing loses nothing.
    case ResultKind::Int16: return Variant(static_cast<int16_t>(wholeOf(j, where, INT16_MIN, INT16_MAX)));
    case ResultKind::Text: return Variant(textOf(j, where));
    case ResultKind::Value:
      // Each element gets the smallest type that holds it on its own, so [1, 70000] becomes a
      // 16-bit and a 32-bit integer in one array.
      if (j.is_array()) {
        VariantArray items;
        for (size_t i = 0; i < j.size(); ++i)
          items.push_back(naturalValue(j[i], where + "[" + std::to_string(i) + "]"));
        return Variant::array(std::move(items));
      }
      return naturalValue(j, where);
  }
  return Variant();
}

// Appends the faults of one group to out in document order. The order matters, because the first
// matching fault with firings left is the one that fires.
void parseFaults(const Json& list, const CallShape* shapes, size_t shapeCount, FaultList& out,
                 const std::string& where) {
  if (!list.is_array()) fail(where, "expected a list of faults");
  for (size_t n = 0; n < list.size(); ++n) {
    const Json& j = list[n];
    const std::string at = where + "[" + std::to_string(n) + "]";
    expectObject(j, at);
    if (!j.contains("call")) fail(at, "a fault needs a \"call\"");
    Fault f;
    // The call is looked up before the other keys are walked, since its shape decides which of
    // them are allowed. That way "call" need not come first in the object.
    f.call = textOf(j["call"], child(at, "call"));
    const CallShape* shape = nullptr;
    for (size_t s = 0; s < shapeCount; ++s)
      if (f.call == shapes[s].call) shape = &shapes[s];
    if (!shape) fail(child(at, "call"), "\"" + f.call + "\" is not a call of this group");
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      const std::string kw = child(at, k);
      if (k == "call") continue;
      if (k == "result") {
        // Set for a null result too; the flag, not the value, tells an answer of nothing apart
        // from a fault that raises.
        f.hasResult = true;
        f.result = resultValue(it.value(), shape->result, kw);
        continue;
      }
      if (k == "error") { f.error = wholeOf(it.value(), kw, INT32_MIN, INT32_MAX); continue; }
      if (k == "description") { f.description = textOf(it.value(), kw); continue; }
      // At least 1, so that a fault in the document can fire. Without "times" the default of -1
      // stays, which means no limit.
      if (k == "times") { f.remaining = wholeOf(it.value(), kw, 1, INT32_MAX); continue; }
      const KeyName* key = nullptr;
      for (const KeyName& kn : kKeyNames)
        if (k == kn.name) key = &kn;
      if (!key) fail(kw, "unknown key");
      // Refuses a selector that the call has no argument for, which could not match anything. For
      // GetAttribute the bits are 1 + 2 + 4 + 8 = 15, so "tray" (32) fails.
      if (!(shape->keys & key->key)) fail(kw, f.call + " has no argument to select on by \"" + k + "\"");
      FaultMatch& m = f.match;
      switch (key->key) {
        case kClass: m.className = textOf(it.value(), kw); break;
        case kId: m.id = textOf(it.value(), kw); break;
        case kAttribute: m.attribute = textOf(it.value(), kw); break;
        case kColumn: m.column = textOf(it.value(), kw); break;
        case kStream: m.stream = textOf(it.value(), kw); break;
        case kIndex: m.index = wholeOf(it.value(), kw, INT32_MIN, INT32_MAX); break;
        case kTray: m.tray = wholeOf(it.value(), kw, INT16_MIN, INT16_MAX); break;
        case kPhase: m.phase = wholeOf(it.value(), kw, INT16_MIN, INT16_MAX); break;
        case kSubPhase: m.subPhase = wholeOf(it.value(), kw, INT16_MIN, INT16_MAX); break;
        case kNet: m.net = wholeOf(it.value(), kw, INT16_MIN, INT16_MAX); break;
      }
    }
    // Checked after the loop because the keys may come in any order. A fault with neither is
    // valid: it raises the default error code with the description made up below.
    if (f.hasResult && (j.contains("error") || j.contains("description")))
      fail(at, "a fault either answers a \"result\" or raises an \"error\", not both");
    if (f.description.empty()) f.description = "Automation error (" + f.call + " failed)";
    out.add(std::move(f));
  }
}

// Takes the table by reference to array so that its length is deduced and cannot get out of step
// with its entries. A group that is absent adds no faults.
template <size_t N>
void parseFaultGroup(const Json& faults, const char* group, const CallShape (&shapes)[N], FaultList& out) {
  if (faults.contains(group)) parseFaults(faults[group], shapes, N, out, std::string("faults.") + group);
}

// Accepts all three group names for both loaders, although loadApplicationFaults goes on to read
// just one of them.
void checkFaultGroups(const Json& faults) {
  expectObject(faults, "faults");
  checkKeys(faults, "faults", {"application", "database", "object"});
}

}  // namespace

bool replaceLoneSurrogates(std::string& text) {
  bool any = false;
  // The string a lone half stands in goes on after it.
  for (size_t at = loneSurrogateAt(text, 0); at != std::string::npos;
       at = loneSurrogateAt(text, at + 6, true)) {
    text.replace(at + 2, 4, "FFFD");
    any = true;
  }
  return any;
}

// The sections are read in a fixed order, whatever their order in the text: attributes need the
// schema, and "trays" and "calculated" look up objects that "classes" has installed. Moving a
// block up would make valid documents fail.
std::shared_ptr<DatabaseState> loadDatabase(const std::string& jsonText) {
  const Json doc = parseDocument(jsonText, false);
  expectObject(doc, "");
  checkKeys(doc, "", {"format", "description", "schema", "classes", "trays", "calculated", "faults"});
  if (doc.contains("format") && doc["format"] != "qxsim-database-1")
    fail("format", "expected \"qxsim-database-1\"");
  // Called for its check alone; the text is not kept.
  if (doc.contains("description")) textOf(doc["description"], "description");

  auto db = std::make_shared<DatabaseState>();

  if (doc.contains("schema")) {
    const Json& schema = doc["schema"];
    expectObject(schema, "schema");
    for (auto c = schema.begin(); c != schema.end(); ++c) {
      const std::string where = child("schema", c.key());
      expectObject(c.value(), where);
      ClassData& cls = db->classNamed(c.key());
      // A repeated name cannot reach emplace, which would silently keep the first one, because
      // Validator has already refused it.
      for (auto a = c.value().begin(); a != c.value().end(); ++a)
        cls.schema.emplace(a.key(), parseDecl(a.value(), child(where, a.key())));
    }
  }

  if (doc.contains("classes")) {
    const Json& classes = doc["classes"];
    expectObject(classes, "classes");
    for (auto c = classes.begin(); c != classes.end(); ++c) {
      const std::string where = child("classes", c.key());
      expectObject(c.value(), where);
      ClassData& cls = db->classNamed(c.key());
      for (auto o = c.value().begin(); o != c.value().end(); ++o) {
        auto obj = std::make_shared<ObjectData>();
        obj->attributes = parseAttributes(o.value(), cls, child(where, o.key()));
        // Every object of this section is listed as well as stored. The list keeps the file's
        // order, which ordered_json preserves and the unordered map of objects does not.
        cls.listed.push_back(o.key());
        cls.objects.emplace(o.key(), std::move(obj));
      }
    }
  }

  if (doc.contains("trays")) {
    const Json& trays = doc["trays"];
    expectObject(trays, "trays");
    for (auto c = trays.begin(); c != trays.end(); ++c) {
      const std::string where = child("trays", c.key());
      // Catches a misspelt identifier at load time, where it can still be reported with its place.
      // Either class will do, and the tray entries are then stored by identifier alone.
      if (!db->find("Column", c.key()) && !db->find("SideColumn", c.key()))
        fail(where, "no \"Column\" or \"SideColumn\" object has this identifier");
      if (!c.value().is_array()) fail(where, "expected a list of tray entries");
      std::vector<TrayEntry>& entries = db->trays[c.key()];
      for (size_t n = 0; n < c.value().size(); ++n) {
        const Json& e = c.value()[n];
        const std::string at = where + "[" + std::to_string(n) + "]";
        expectObject(e, at);
        checkKeys(e, at, {"tray", "phase", "subPhase", "net", "objects", "calculated"});
        if (!e.contains("tray")) fail(at, "a tray entry needs a \"tray\"");
        TrayEntry t;
        t.tray = wholeOf(e["tray"], child(at, "tray"), INT16_MIN, INT16_MAX);
        // When "phase", "subPhase" or "net" is left out, the optional stays unset and stands for
        // any value, which is different from writing 0.
        if (e.contains("phase")) t.phase = wholeOf(e["phase"], child(at, "phase"), INT16_MIN, INT16_MAX);
        if (e.contains("subPhase"))
          t.subPhase = wholeOf(e["subPhase"], child(at, "subPhase"), INT16_MIN, INT16_MAX);
        if (e.contains("net")) t.net = wholeOf(e["net"], child(at, "net"), INT16_MIN, INT16_MAX);
        if (e.contains("objects")) t.objects = parseClassAttributes(e["objects"], *db, child(at, "objects"));
        if (e.contains("calculated"))
          t.calculated = parseClassAttributes(e["calculated"], *db, child(at, "calculated"));
        entries.push_back(std::move(t));
      }
    }
  }

  if (doc.contains("calculated")) {
    const Json& calc = doc["calculated"];
    expectObject(calc, "calculated");
    for (auto s = calc.begin(); s != calc.end(); ++s) {
      const std::string where = child("calculated", s.key());
      // Values to be calculated can be given just for a stream that "classes" defines; one that
      // would first come from a tray copy has its own "calculated" in the tray entry.
      if (!db->find("Stream", s.key())) fail(where, "no \"Stream\" object has this identifier");
      db->pending[s.key()] = parseClassAttributes(s.value(), *db, where);
    }
  }

  if (doc.contains("faults")) {
    const Json& faults = doc["faults"];
    checkFaultGroups(faults);
    // Each group is checked against its own table and goes into its own list, so an object's
    // "Status" fault cannot fire for the application's "Status".
    parseFaultGroup(faults, "application", kApplicationCalls, db->applicationFaults);
    parseFaultGroup(faults, "database", kDatabaseCalls, db->databaseFaults);
    parseFaultGroup(faults, "object", kObjectCalls, db->objectFaults);
  }
  return db;
}

// Tolerant up to the point where "faults" is found, strict after it. A text that cannot be parsed,
// is not an object or has no "faults" gives an empty list, while a mistake in the group names or
// in the application faults is raised.
FaultList loadApplicationFaults(const std::string& jsonText) {
  FaultList out;
  Json doc;
  try {
    doc = parseDocument(jsonText, true);
  } catch (const std::exception&) {
    return out;  // not a database document: a configuration of some other kind
  }
  if (!doc.is_object() || !doc.contains("faults")) return out;
  const Json& faults = doc["faults"];
  checkFaultGroups(faults);
  // The entries of the "database" and "object" groups are not looked at here; mistakes in them
  // come up when loadDatabase reads the same text.
  parseFaultGroup(faults, "application", kApplicationCalls, out);
  return out;
}

}  // namespace qxsim::simserver
