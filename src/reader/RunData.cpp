// The run data loaded once per open: title, curve lists, components and
// thermodynamic sets.
#include "platform/AutomationError.h"
#include "platform/MessageBox.h"
#include "reader/SimReader.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {

// Keeps the database's order but skips names it lists without holding, so the result can be
// shorter than count, or empty, though never null.
std::shared_ptr<Collection> objectNamesThatExist(ISimDatabase& db, const std::string& cls,
                                                 int16_t count) {
  auto list = std::make_shared<Collection>();
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = db.GetObjectNames(cls, i);
    if (db.ObjectExists(cls, name)) list->Add(name);
  }
  return list;
}

}  // namespace

// A std::exception from a load step ends in a message box and false, on which openRun calls
// failOpen to drop what was already loaded. catalogue_ comes last, so it is set here only after
// every step succeeded.
bool SimReader::LoadRunData() {
  try {
    LoadCurveLists();
    LoadTitle();
    LoadComponents();
    LoadThermoSets();
    catalogue_ = std::make_shared<SimClasses>();
    return true;
  } catch (const std::exception& e) {
    showMessage(e.what(), MessageIcon::Error);
    return false;
  }
}

// Without HcurveIn objects the method returns before counting HcurveCalc, so both lists stay null
// after the reset.
void SimReader::LoadCurveLists() {
  inputCurves_.reset();
  outputCurves_.reset();
  ISimDatabase& d = db("LoadCurveLists");
  const int16_t inputs = d.GetObjectCount("HcurveIn");
  if (inputs <= 0) return;
  inputCurves_ = objectNamesThatExist(d, "HcurveIn", inputs);
  const int16_t outputs = d.GetObjectCount("HcurveCalc");
  if (outputs <= 0) return;
  outputCurves_ = objectNamesThatExist(d, "HcurveCalc", outputs);
}

void SimReader::LoadTitle() {
  ISimDatabase& d = db("LoadTitle");
  if (d.GetObjectCount("Title") <= 0) return;
  const std::string name = d.GetObjectNames("Title", 0);
  if (!d.ObjectExists("Title", name)) return;
  auto title = d.ActivateObject("Title", name);
  runName_ = deref(title, "Title.InProject").GetAttribute("InProject").toText();
  runDescription_ = deref(title, "Title.InDesc1").GetAttribute("InDesc1").toText();
  runDate_ = deref(title, "Title.InDate").GetAttribute("InDate").toText();
}

void SimReader::LoadComponents() {
  componentIDs_ = std::make_shared<Collection>();
  ISimDatabase& d = db("LoadComponents");
  const int16_t n = d.GetObjectCount("CompIn");
  auto calc = d.ActivateObject("CompCalc", "1");
  // The count is checked before the cast, as a negative one would turn into a huge size. -1.0
  // marks a weight not set yet and is also what GetMolWeight answers for an index out of range.
  molWeights_.assign(n > 0 ? static_cast<size_t>(n) : 0u, -1.0);
  for (int32_t i = 0; i < n; ++i) {
    const std::string id =
        trimBlanks(deref(calc, "CompCalc.ComponentId").GetAttribute("ComponentId", Variant(i)).toText());
    componentIDs_->Add(id, id);
    molWeights_[static_cast<size_t>(i)] = -1.0;
  }
}

// Closing a run leaves the sets, flags and default method in place, so all three are replaced
// here.
void SimReader::LoadThermoSets() {
  thermoSets_ = std::make_shared<Collection>();
  ISimDatabase& d = db("LoadThermoSets");
  const int16_t m = d.GetObjectCount("ThermoSet");
  lleFlags_.assign(m > 0 ? static_cast<size_t>(m) : 0u, false);
  for (int32_t i = 0; i < m; ++i) {
    const std::string name = d.GetObjectNames("ThermoSet", i);
    // The list holds the trimmed name, but ActivateObject gets the name as the database gave it.
    const std::string trimmed = trimBlanks(name);
    thermoSets_->Add(trimmed, trimmed);
    auto set = d.ActivateObject("ThermoSet", name);
    const int32_t flag = deref(set, "ThermoSet.KvalLLEDataFlg").GetAttribute("KvalLLEDataFlg").toInt32();
    // Stored from 0 but read from 1: the first set's flag goes to lleFlags_[0], which
    // GetLLEFlag(1) returns.
    lleFlags_[static_cast<size_t>(i)] = flag == 1;
  }
  const std::string glob = d.GetObjectNames("ThermoGlob", 0);
  if (d.ObjectExists("ThermoGlob", glob)) {
    auto obj = d.ActivateObject("ThermoGlob", glob);
    defaultThermoMethod_ = deref(obj, "ThermoGlob.DfltMethCal").GetAttribute("DfltMethCal").toText();
  } else {
    defaultThermoMethod_.clear();
  }
}

}  // namespace qxsim
