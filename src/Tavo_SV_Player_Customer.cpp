/*
 * Defines the customer SV player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_SV_Player_Customer.h"

Tavo_SV_Player_Customer::Tavo_SV_Player_Customer() = default;
Tavo_SV_Player_Customer::~Tavo_SV_Player_Customer() = default;
