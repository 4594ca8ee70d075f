#pragma once

#include <map>
#include <string>

namespace hostsim {

// State of the stand-in boot-environment store. Start state: present, writable, no
// variables, saved to "<TAVO_FS_ROOT>/env/bootenv.txt". SaveEnv writes every variable
// as a "name=value" line, in name order. Reached from the MAC check thread too, so it
// is kept behind a lock and read and changed only through these functions.
void setEnvManagerPresent(bool present);
// What PrepareEnv answers (nonzero: the store can be written).
void setPrepareEnvResult(int result);
void setEnvFile(const std::string& path);
std::string envFile();
// The variables set so far, saved or not.
std::map<std::string, std::string> envVariables();
// How many Block calls have no UnBlock yet.
int envBlockDepth();

}  // namespace hostsim
