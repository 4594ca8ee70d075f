/*
 * Defines the customer SCART player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_SCART_Player_Customer.h"

Tavo_SCART_Player_Customer::Tavo_SCART_Player_Customer() = default;
Tavo_SCART_Player_Customer::~Tavo_SCART_Player_Customer() = default;
