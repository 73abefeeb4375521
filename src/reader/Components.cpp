#include "reader/Components.h"

#include <optional>

#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "transfer/Context.h"

namespace qxsim {

std::shared_ptr<IComponentResultSet> GetComponentResults(const std::string& componentName) {
  ThreadContext& ctx = Context();
  ctx.currentObjectId = "1";
  if (!ctx.currentReader)  // another reader's close ended this run's context
    return createObjectAs<IComponentResultSet>(progid::kComponentResultSet);
  ReaderState& reader = *ctx.currentReader;

  int16_t position = -1;
  // PositionOf counts from 1 while the attributes are indexed from 0. Without an identifier list
  // the position stays -1, which skips the writing below.
  if (auto ids = reader.ComponentIDsProperty())
    position = static_cast<int16_t>(ids->PositionOf(componentName) - 1);

  SimObjectRef calc;
  try {
    calc = deref(reader.Database(), "GetComponentResults: Database")
               .ActivateObject("CompCalc", ctx.currentObjectId);
  } catch (const AutomationError&) {
    calc.reset();
  }

  std::shared_ptr<IComponentResultSet> results;
  if (calc && position >= 0) {
    results = createObjectAs<IComponentResultSet>(progid::kComponentResultSet);
    try {
      WriteComponentProperties(calc, position, *results);
    } catch (const AutomationError&) {
      // An error escaping a writer ends the properties; what was added stays.
    }
  }
  // Reached without a set when the object was not activated or the position is negative.
  return results ? results : createObjectAs<IComponentResultSet>(progid::kComponentResultSet);
}

void WriteComponentProperties(SimObjectRef& object, int16_t position, IResultSet& resultSet) {
  ThreadContext& ctx = Context();
  ctx.currentObjectId =
      deref(object, "CompCalc.ComponentId").GetAttribute("ComponentId", Variant(position)).toText();
  for (std::string_view property : kComponentProperties) {
    const std::string attribute(property);
    Variant value;
    try {
      value = WriteCompAttribute(resultSet, attribute, object, "CompCalc", position, "", "", "");
    } catch (const AutomationError&) {
      // The writer's renewed activation names the component, which is no
      // object; the properties are read from "CompCalc" "1", so that one is
      // activated again and the next property is still read. An error with
      // an object at hand ends the properties.
      if (object) throw;
      object = deref(CurrentReader().Database(), "WriteComponentProperties: Database")
                   .ActivateObject("CompCalc", "1");
      if (!object) throw;
      continue;
    }
    if (property == "MolWeight") {
      // A weight that is missing or does not convert leaves the stored one
      // as it was; the other properties are still written.
      try {
        if (const std::optional<double> weight = PresentNumber(value))
          CurrentReader().SetMolWeight(static_cast<int16_t>(position + 1), *weight);
      } catch (const AutomationError&) {
      }
    }
  }
}

std::vector<ResultNamePattern> ComponentNamePatterns() {
  std::vector<ResultNamePattern> rows;
  // Walks the same list as WriteComponentProperties, so a property added there appears in both the
  // results and the catalogue.
  for (std::string_view property : kComponentProperties) {
    ResultNamePattern row;
    row.kind = "component";
    row.objectClass = row.logTag = "CompCalc";
    row.pattern = std::string(property);
    row.value = ReadFromWords(property) + " of \"CompCalc\" \"1\" at the component's position";
    row.unit = std::string(kUnitAsRead);
    row.condition = std::string(kPresentCondition);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qxsim
