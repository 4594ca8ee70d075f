/*
 * Creating or destroying a Tavo_SSSound leaves one journal entry.
 */
#include "host/Tavo_SSSound.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

Tavo_SSSound::Tavo_SSSound() { Journal::call("Tavo_SSSound"); }
Tavo_SSSound::~Tavo_SSSound() { Journal::call("~Tavo_SSSound"); }
