#pragma once
// The outside objects the component creates by ProgID — the simulator's
// database server and the host's utility library — reached through COM as
// the contracts of src/interfaces, so the component calls them as it calls
// the stand-ins on Linux.
#include <windows.h>

#include <memory>
#include <string>

#include "interfaces/SimServer.h"
#include "platform/Variant.h"

namespace qxsim::com {

// The object of a ProgID the system registry knows (CLSIDFromProgID, then
// CoCreateInstance, in-process or not), as the contract the ProgID names: a
// class of the host's utility library by its own, anything else as a
// simulator server's application object. None when the ProgID is not
// registered or its server cannot be started.
ObjectRef CreateOutsideObject(const std::string& progId);

// A simulator server's database and object the caller holds as an IDispatch,
// called by name as the contracts; none for a null pointer.
std::shared_ptr<ISimDatabase> DatabaseThrough(IDispatch* dispatch);
std::shared_ptr<ISimObject> ObjectThrough(IDispatch* dispatch);

// Makes createObject reach COM for every ProgID its table does not hold.
void InstallOutsideCreation();

}  // namespace qxsim::com
