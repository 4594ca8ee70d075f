/*
 * Defines the customer timer's constructor and destructor, both of them defaulted.
 */
#include "Tavo_Timer_Customer.h"

Tavo_Timer_Customer::Tavo_Timer_Customer() = default;
Tavo_Timer_Customer::~Tavo_Timer_Customer() = default;
