#pragma once

namespace hostsim {

// State of the stand-in shell command runner: it runs nothing (a remount on the
// developer's machine would be wrong), records the command in the journal as
// "SystemCmd(<command>)" and answers with result. Start state: result 0 (success).
struct SystemCmdState {
    int result;
};

SystemCmdState& systemCmd();

}  // namespace hostsim
