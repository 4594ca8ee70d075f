#pragma once

#include "host/TavoHostExport.h"

// The boot-environment store, shared by every user in the process.
class TAVO_HOST_API IEnvManager {
public:
    // Null when the platform has no boot environment.
    static IEnvManager* Instance();

    virtual ~IEnvManager();
    // Nonzero when the store can be written.
    virtual int PrepareEnv() = 0;
    // Take and release the store's lock; writers bracket their changes and the save.
    virtual void Block() = 0;
    virtual void UnBlock() = 0;
    // Nonzero when set.
    virtual int SetEnvValue(const char* name, const char* value) = 0;
    // Writes the store back; nonzero when saved.
    virtual int SaveEnv() = 0;
};
