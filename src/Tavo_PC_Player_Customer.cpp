/*
 * Defines the customer PC player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_PC_Player_Customer.h"

Tavo_PC_Player_Customer::Tavo_PC_Player_Customer() = default;
Tavo_PC_Player_Customer::~Tavo_PC_Player_Customer() = default;
