/*
 * Defines the customer COMP player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_COMP_Player_Customer.h"

Tavo_COMP_Player_Customer::Tavo_COMP_Player_Customer() = default;
Tavo_COMP_Player_Customer::~Tavo_COMP_Player_Customer() = default;
