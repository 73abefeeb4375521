#pragma once
// The component's other creatable classes as COM objects — clsSimClasses,
// SimDatabase, SimMockApp and SimObject — each one dual interface over the
// component's own C++ object, dispatched through the type library's
// ITypeInfo; and the run's collections, which answer Count and Item by name.
#include <windows.h>

#include <memory>

#include "SimServer380.h"

namespace qxsim {
class Collection;
class SimDatabase;
}  // namespace qxsim

namespace qxsim::com {

// A new object of each class, as the interface asked for.
HRESULT CreateClassesObject(REFIID iid, void** out);
HRESULT CreateDatabaseObject(REFIID iid, void** out);
HRESULT CreateMockAppObject(REFIID iid, void** out);
HRESULT CreateSimObjectObject(REFIID iid, void** out);

// A new reference to the wrapper as its _SimDatabase; null for none.
_SimDatabase* DatabaseObjectOf(std::shared_ptr<SimDatabase> database);
// A new reference to an IDispatch over the collection (Count, Item by
// position or by key); null for none. It keeps the collection alive.
IDispatch* CollectionObjectOf(std::shared_ptr<const Collection> collection);

}  // namespace qxsim::com
