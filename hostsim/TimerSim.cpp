/*
 * The timer only journals its construction, destruction and Init, which always reports 1.
 */
#include "host/Tavo_Timer.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

Tavo_Timer::Tavo_Timer() { Journal::call("Tavo_Timer"); }
Tavo_Timer::~Tavo_Timer() { Journal::call("~Tavo_Timer"); }

unsigned char Tavo_Timer::Init() {
    Journal::call("Tavo_Timer::Init");
    return 1;
}
