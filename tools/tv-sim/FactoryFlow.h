#pragma once

#include <map>
#include <string>

#include "Tavo_Factory_Mode_Customer.h"

// The factory-mode operations a production line runs on a set, on the simulated TV:
// the CI+ key upgrade from a storage medium, the MAC recovery that the factory-mode
// customer's construction starts, a panel switch and the channel preset. Each step
// prints what it did to the set and checks that it did what the line expects.
class FactoryFlow {
public:
    // medium: the mounted storage medium's folder (see SampleMedium).
    explicit FactoryFlow(std::string medium);

    // Puts the set into the state a software upgrade leaves it in: the interface holds
    // the placeholder MAC while the MAC file keeps the set's own address; the set's
    // panel configurations are in place; no key, channel table or boot-environment
    // variable from an earlier run is left. Call it before the service process is
    // created, since creating it starts the MAC check. Throws std::runtime_error when
    // the medium is missing or the set's files cannot be written.
    void prepareSet() const;

    // Runs the steps on the host's factory-mode customer; true when every step did
    // what was expected.
    bool run(Tavo_Factory_Mode_Customer& factoryMode) const;

private:
    bool upgradeCiPlusKey(Tavo_Factory_Mode& factoryMode) const;
    bool checkMacRecovery() const;
    bool switchPanel(Tavo_Factory_Mode_Customer& factoryMode) const;
    bool presetChannels(Tavo_Factory_Mode_Customer& factoryMode) const;
    // Every regular file on the medium with its content, by path relative to it.
    std::map<std::string, std::string> mediumFiles() const;

    std::string medium_;
};
