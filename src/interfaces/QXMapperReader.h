/*
 * Declares the calls through which a host reads one simulation run, all pure virtual, so an
 * implementing class supplies the behaviour. Results and graphics each have their own open and
 * close call, which report by bool. The identifier lists supply the arguments for the per-object
 * calls, whose answers come back as the host library's own interfaces.
 */
#pragma once
// The host's reader interface, in slot order. "None" is a null pointer.
#include <memory>
#include <string>

#include "interfaces/HostLibrary.h"

namespace qxsim {

namespace progid {
inline constexpr const char* kSimReader = "QXSimRead.SimReader";
}

class IQXMapperReader : public virtual AutomationObject {
 public:
  virtual bool OpenResultsFile(const std::string& strFileName,
                               const std::string& strRegistryPath) = 0;
  virtual bool CloseResultsFile() = 0;
  virtual std::string RunName() = 0;
  virtual std::string RunDate() = 0;
  virtual std::string RunDescription() = 0;
  virtual double ScaleFactor() = 0;
  // Typed only as ObjectRef, so a caller must cast the result to a wider interface and check the
  // cast before using it.
  virtual ObjectRef FlowsheetIDs() = 0;
  virtual ObjectRef SheetConnections() = 0;
  virtual std::shared_ptr<IStreamIdList> StreamIDS() = 0;
  virtual std::shared_ptr<IBlockIdList> BlockIDS() = 0;
  virtual std::shared_ptr<IComponentIdList> ComponentIDs() = 0;
  virtual std::shared_ptr<IComponentResultSet> ComponentResults(const std::string& strCompName) = 0;
  virtual std::shared_ptr<IStreamResultSet> StreamResults(const std::string& strStreamId) = 0;
  // The arguments match the first three fields of an IBlockIdList entry, where the sub-identifier
  // is "".
  virtual std::shared_ptr<IBlockResultSet> BlockResults(const std::string& strBlockId,
                                                        const std::string& strSubID,
                                                        const std::string& strBlockType) = 0;
  virtual bool OpenGraphicsFile(const std::string& strFileName) = 0;
  virtual bool CloseGraphicsFile() = 0;
  virtual std::shared_ptr<IBlockConnectivity> Connectivity(const std::string& strBlkId,
                                                           const std::string& strBlkType,
                                                           const std::string& strFlowsheetName) = 0;
  // IBlockGraphicInfo adds no members to AutomationObject, so through this type a caller can tell
  // little more than null from non-null.
  virtual std::shared_ptr<IBlockGraphicInfo> BlockGraphic(const std::string& strBlockId,
                                                          const std::string& strBlkType,
                                                          const std::string& strFlowsheetName) = 0;
  virtual std::shared_ptr<IStreamGraphicInfo> StreamGraphic(const std::string& strStreamId,
                                                            const std::string& strFlowsheetName) = 0;
};

}  // namespace qxsim
