#pragma once
// The SimReader class as a COM object: the host's IQXMapperReader (the
// default interface) and the component's own hidden _SimReader over one C++
// SimReader, each dispatched through the type library's ITypeInfo, with
// ISupportErrorInfo so a run-time error reaches the caller with its text.
#include <windows.h>

namespace qxsim::com {

// A new SimReader, as the interface asked for; what QueryInterface answers.
HRESULT CreateReaderObject(REFIID iid, void** out);

// The component's type library (resource 1 of this module), loaded once;
// a new reference to the type information of `guid`.
HRESULT ComponentTypeInfo(REFGUID guid, ITypeInfo** info);

}  // namespace qxsim::com
