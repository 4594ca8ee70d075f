/*
 * Defines the customer SSSound service's constructor and destructor, both of them defaulted.
 */
#include "Tavo_SSSound_Customer.h"

Tavo_SSSound_Customer::Tavo_SSSound_Customer() = default;
Tavo_SSSound_Customer::~Tavo_SSSound_Customer() = default;
