/*
 * Defines the customer HDMI player's constructor and destructor, both of them defaulted.
 */
#include "Tavo_HDMI_Player_Customer.h"

Tavo_HDMI_Player_Customer::Tavo_HDMI_Player_Customer() = default;
Tavo_HDMI_Player_Customer::~Tavo_HDMI_Player_Customer() = default;
