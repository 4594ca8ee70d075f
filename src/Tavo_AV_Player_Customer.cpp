/*
 * Defines the customer AV player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_AV_Player_Customer.h"

Tavo_AV_Player_Customer::Tavo_AV_Player_Customer() = default;
Tavo_AV_Player_Customer::~Tavo_AV_Player_Customer() = default;
