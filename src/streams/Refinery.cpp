// Refinery (assay) properties of a stream, copied unchanged from its
// "SrRefProp" object.
#include <string>

#include "streams/RefineryRows.h"
#include "streams/Stream.h"

namespace qxsim {

void WriteRefineryProperties(SimObjectRef& object, IStreamResultSet& resultSet) {
  for (std::string_view attribute : kRefineryRows)
    WriteScalarAttribute(resultSet, std::string(attribute), object, "SrRefProp");
}

}  // namespace qxsim
