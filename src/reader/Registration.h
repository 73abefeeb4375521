#pragma once
// Registers the component's creatable classes under their ProgIDs
// ("QXSimRead.SimReader", …), as self-registration would.
namespace qxsim {
void registerComponentClasses();
}
