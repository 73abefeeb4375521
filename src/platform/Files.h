#pragma once
// Files and the temporary folder, without a shell anywhere: every concern of
// the platform's file handling, for a caller that uses several. Each header
// below has one implementation per operating system.
#include "platform/LogAppend.h"
#include "platform/Module.h"
#include "platform/RegularFiles.h"
#include "platform/StagingFolder.h"
#include "platform/TempFolder.h"
