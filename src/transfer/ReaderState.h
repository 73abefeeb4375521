#pragma once
// The members of the open reader that the component's modules reach through
// CurrentReader: its database wrapper, its log and the run data. SimReader
// implements this; the modules below the reader know it only by this face.
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/SimServer.h"
#include "platform/Collection.h"

namespace qxsim {

// What one opening could not carry over. Each loss is swallowed where it
// happens, as the host contract wants; the counts let a caller tell a
// complete read from one that may lack results. Reset when a results file
// is opened, kept after it is closed until the next open.
struct ReadLosses {
  uint64_t unansweredCalls = 0;    // replay calls that found no recorded element
  uint64_t unconvertedValues = 0;  // recorded values whose text did not convert
  uint64_t lostLogEntries = 0;     // diagnostic blocks that could not be written
  uint64_t lostTraceLines = 0;     // call trace lines that could not be written
  uint64_t answerlessElements = 0;  // recorded calls with neither an answer nor an error
  // Of a replay: what the recording of its trace could not write, as the
  // loss note its close left says (trace lines, diagnostic blocks).
  uint64_t recordedLostTraceLines = 0;
  uint64_t recordedLostLogEntries = 0;
  bool any() const {
    return unansweredCalls || unconvertedValues || lostLogEntries || lostTraceLines ||
           answerlessElements || recordedLostTraceLines || recordedLostLogEntries;
  }
};

// What the heat-curve transfer has read of the open run's input curves;
// defined there.
struct CurveMemberCache;

class ReaderState {
 public:
  virtual ~ReaderState() = default;
  // The database wrapper of the open run (none while no database is open).
  virtual std::shared_ptr<ISimDatabase> Database() const = 0;
  // The log path; the text lives as long as the reader and changes only
  // when an opening begins or ends.
  virtual const std::string& LogFile() const = 0;
  // Run data; a list may be none (InputCurves/OutputCurves without curves).
  virtual std::shared_ptr<const Collection> InputCurves() const = 0;
  virtual std::shared_ptr<const Collection> OutputCurves() const = 0;
  // The reader's own list of component identifiers (the _SimReader property
  // ComponentIDs; the host operation of that name builds another list).
  virtual std::shared_ptr<const Collection> ComponentIDsProperty() const = 0;
  virtual int16_t Compatability() const = 0;
  virtual double GetMolWeight(int16_t nCompIndex) const = 0;           // -1.0 outside 1..n
  virtual void SetMolWeight(int16_t nCompIndex, double molWeight) = 0;  // ignored outside 1..n
  virtual int16_t NumberOfComponents() const = 0;
  virtual std::shared_ptr<const Collection> ThermoSets() const = 0;
  virtual bool GetLLEFlag(int16_t nSetIndex) const = 0;  // false outside 1..m
  // The run's default thermodynamic method ("" when the run names none).
  virtual std::string DefaultThermoMethod() const = 0;

  // The losses of the current opening (see ReadLosses).
  ReadLosses& Losses() { return losses_; }
  const ReadLosses& Losses() const { return losses_; }

  // The heat-curve transfer's per-opening cache of input curve members
  // (none until the first curve request). An implementation drops it when
  // an opening ends, closed or failed, so nothing of one run answers another.
  std::shared_ptr<CurveMemberCache>& CurveMembers() { return curveMembers_; }

 private:
  ReadLosses losses_;
  std::shared_ptr<CurveMemberCache> curveMembers_;
};

}  // namespace qxsim
