// The customer picture service. Its operations live in one source per
// responsibility: PictureFrameReader (frame check and unlock handshake),
// PictureDispatcher (the command set), PictureAdjusters (white balance and
// backlight) and PictureDigest (the keyed digest's operations).
#include "Tavo_Picture_Customer.h"

Tavo_Picture_Customer::Tavo_Picture_Customer() = default;
Tavo_Picture_Customer::~Tavo_Picture_Customer() = default;
