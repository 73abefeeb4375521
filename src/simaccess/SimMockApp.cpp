/*
 * Each open builds a new database wrapper and puts it in debug mode before its file is opened.
 */
#include "simaccess/SimMockApp.h"

#include "simaccess/SimDatabase.h"

namespace qxsim {

void SimMockApp::Initialize(const std::string&, const std::string&, const std::string&) {}

std::shared_ptr<ISimDatabase> SimMockApp::OpenDatabase(const std::string& dbname) {
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(true);
  db->OpenFile(dbname);
  return db;
}

}  // namespace qxsim
