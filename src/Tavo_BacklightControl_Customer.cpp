/*
 * Defines the customer backlight control's constructor and destructor, both of them defaulted.
 */
#include "Tavo_BacklightControl_Customer.h"

Tavo_BacklightControl_Customer::Tavo_BacklightControl_Customer() = default;
Tavo_BacklightControl_Customer::~Tavo_BacklightControl_Customer() = default;
