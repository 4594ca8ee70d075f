#pragma once

#include "host/TavoHostExport.h"

// Runs one shell command line; 0 when it succeeded.
TAVO_HOST_API int SystemCmd(const char* command);
