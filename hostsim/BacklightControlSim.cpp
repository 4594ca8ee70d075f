/*
 * Journals the construction and the destruction of the backlight control and does nothing else.
 */
#include "host/Tavo_BacklightControl.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

Tavo_BacklightControl::Tavo_BacklightControl() { Journal::call("Tavo_BacklightControl"); }
Tavo_BacklightControl::~Tavo_BacklightControl() { Journal::call("~Tavo_BacklightControl"); }
