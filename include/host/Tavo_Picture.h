/*
 * Gives other code the picture operations of the host: modes, gamma, panel start-up, backlight and
 * colour temperature. A subclass can replace the virtual ones, while the backlight level and
 * colour temperature calls are bound statically to this class. The order of the virtuals sets
 * their vtable slots, so separately built libraries must agree on it.
 */
#pragma once

#include "host/HxlTypes.h"
#include "host/TavoHostExport.h"

// Wrapping the array keeps its length of 256 in the pointer type, which a bare byte pointer would
// lose.
struct GAMMA_TABLE_t {
    unsigned char data[256];
};

// The host's picture service.
class TAVO_HOST_API Tavo_Picture {
public:
    enum PICTURE_ITEM : std::int32_t {
        PICTURE_ITEM_MODE = 0,
    };
    // Colour temperatures (32-bit); the customer layer uses the values 0, 1 and 2.
    enum COLOR_TEMPERATURE : std::int32_t {
        COLOR_TEMP_0 = 0,
        COLOR_TEMP_1 = 1,
        COLOR_TEMP_2 = 2,
    };

    Tavo_Picture();
    virtual ~Tavo_Picture();

    virtual unsigned char SetPictureMode(HXL_INPUT_SOURCE_TYPE source, PICTURE_ITEM item,
                                         unsigned char value);
    virtual unsigned char SetCustomer();
    virtual unsigned char SetGammaParameter(long param1, long param2);
    virtual unsigned char CalGammaTable(GAMMA_TABLE_t* table, long param);
    virtual unsigned char SetScalerGammaTable(GAMMA_TABLE_t* table);
    virtual unsigned char GetScalerMotion();
    virtual unsigned char PanelInitial(const char* panelName);
    virtual void DynamicBacklightControlHandler();
    virtual unsigned char GetInput2FivePoint(HXL_INPUT_SOURCE_TYPE source, unsigned char point,
                                             unsigned char* value);

    // Backlight level, 1..100.
    unsigned long GetBacklight();
    unsigned char SetBacklight(unsigned long level);
    // Applies the six white-balance words to the panel.
    unsigned char SetColorTemperatureEx(const HXL_PQL_COLOR_TEMPEX_DATA* data);
};
// ST_PICTURE_MODE_ITEM keeps this value in a std::uint32_t, so both must stay 32 bits wide.
static_assert(sizeof(Tavo_Picture::COLOR_TEMPERATURE) == 4);
